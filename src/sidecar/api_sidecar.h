#pragma once

// The application's managed state for the local API server: the handle of
// the running server process and the task that copies its output.

#include "sidecar/child_process.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace lumendesk {

class ApiSidecar {
public:
    ApiSidecar() = default;
    // A server still in the slot is killed (an exit that skipped the exit
    // handling, such as a failed setup), and the output task gets a short
    // while to write its last records.
    ~ApiSidecar();
    ApiSidecar(const ApiSidecar&) = delete;
    ApiSidecar& operator=(const ApiSidecar&) = delete;

    // Puts a started server's handle into the slot. A handle already there is
    // released without killing its process.
    void store(std::unique_ptr<ChildProcess> process);

    // Takes the handle out (leaving the slot empty) and calls `action` with
    // it, null when the slot was empty; the lock is held throughout, so a
    // kill inside `action` cannot race a store.
    void take(const std::function<void(std::unique_ptr<ChildProcess>)>& action);

    bool has_process() const;

    // Runs `task` on a thread of its own; the state waits for it (boundedly)
    // in wait_for_output_task and on destruction.
    void start_output_task(std::function<void()> task);
    // Waits up to `bound` for the output task to end; a task that does not
    // end in time is left to finish on its own.
    void wait_for_output_task(std::chrono::milliseconds bound);

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<ChildProcess> m_process;

    std::mutex m_task_mutex;
    std::thread m_task;
    std::future<void> m_task_done;
};

} // namespace lumendesk
