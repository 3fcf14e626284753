/*
 * Runs queued functions on detached threads. spawn adds work under the mutex and wakes one worker,
 * and work_loop takes the front entry and runs it with the lock released, so long work does not
 * block the queue. Pool and threads share ownership of the state, which therefore outlives the
 * pool while a worker is busy.
 */
#include "runtime/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lumendesk {

struct WorkerPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
};

namespace {

void work_loop(const std::shared_ptr<WorkerPool::Shared>& shared)
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
            // The wait ends with an empty queue only when stopping is set, so work queued before
            // the destructor ran is still taken first.
            if (shared->queue.empty())
                return;
            work = std::move(shared->queue.front());
            shared->queue.pop_front();
        }
        try {
            work();
        } catch (...) {
            // Work reports its own failures; a stray exception must not end
            // the worker (and with it the process).
        }
    }
}

} // namespace

WorkerPool::WorkerPool(std::size_t thread_count)
    : m_shared(std::make_shared<Shared>())
{
    for (std::size_t i = 0; i < thread_count; ++i)
        std::thread([shared = m_shared] { work_loop(shared); }).detach();
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_all();
}

void WorkerPool::spawn(std::function<void()> work)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stopping)
            return;
        m_shared->queue.push_back(std::move(work));
    }
    m_shared->wake.notify_one();
}

} // namespace lumendesk
