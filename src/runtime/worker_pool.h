#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace lumendesk {

// The asynchronous runtime's workers: a fixed set of threads taking work in
// the order it was given. Work may run for minutes (downloads, pip); the
// threads do not hold the process at exit: the pool's destructor lets idle
// workers end and leaves busy ones to finish or to end with the process.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t thread_count);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Safe from any thread. Work given after the pool's destruction began is
    // dropped.
    void spawn(std::function<void()> work);

    struct Shared; // the queue, shared with the (detached) worker threads

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace lumendesk
