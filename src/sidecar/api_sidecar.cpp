/*
 * Owns a child process and the thread of its output task, each behind its own mutex. The
 * destructor first kills the process, then gives the task up to 2000 ms to end before letting its
 * thread go.
 */
#include "sidecar/api_sidecar.h"

#include <system_error>

namespace lumendesk {

namespace {

constexpr auto OUTPUT_TASK_BOUND = std::chrono::milliseconds(2000);

} // namespace

ApiSidecar::~ApiSidecar()
{
    take([](std::unique_ptr<ChildProcess> process) {
        if (process)
            (void)process->kill();
    });
    wait_for_output_task(OUTPUT_TASK_BOUND);
}

void ApiSidecar::store(std::unique_ptr<ChildProcess> process)
{
    std::lock_guard lock(m_mutex);
    m_process = std::move(process);
}

// The action runs with m_mutex held, so it must not call store, take or has_process. It receives
// null when nothing is stored or the process was already taken.
void ApiSidecar::take(const std::function<void(std::unique_ptr<ChildProcess>)>& action)
{
    std::lock_guard lock(m_mutex);
    action(std::move(m_process));
}

bool ApiSidecar::has_process() const
{
    std::lock_guard lock(m_mutex);
    return m_process != nullptr;
}

void ApiSidecar::start_output_task(std::function<void()> task)
{
    std::lock_guard lock(m_task_mutex);
    // Assigning to a std::thread that is still joinable would terminate the program, so an earlier
    // task is let go first.
    if (m_task.joinable())
        m_task.detach();
    std::promise<void> done;
    m_task_done = done.get_future();
    try {
        m_task = std::thread([task = std::move(task), done = std::move(done)]() mutable {
            try {
                task();
            } catch (...) {
                // Nothing the task does may end the program.
            }
            done.set_value();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the server runs without its output copied.
        m_task_done = {};
    }
}

void ApiSidecar::wait_for_output_task(std::chrono::milliseconds bound)
{
    std::lock_guard lock(m_task_mutex);
    if (!m_task.joinable())
        return;
    if (m_task_done.wait_for(bound) == std::future_status::ready)
        m_task.join();
    else
        m_task.detach();
}

} // namespace lumendesk
