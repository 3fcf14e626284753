#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumendesk {

// A fixed set of worker threads taking jobs in order. With one thread the
// jobs run strictly one after the other (the SQL connection worker). The
// destructor runs what is still queued and then joins, so no posted job is
// ever dropped unanswered.
class WorkQueue {
public:
    explicit WorkQueue(size_t threads);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void post(std::function<void()> job);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace lumendesk
