#include "common/child_groups.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace lumendesk {

namespace {

// Python ends at once on SIGTERM; a helper that ignores it gets SIGKILL
// after the first half-second.
constexpr std::chrono::milliseconds EXIT_TERM_GRACE { 500 };
constexpr std::chrono::milliseconds EXIT_KILL_GRACE { 500 };

} // namespace

pid_t ChildGroups::start(const std::function<pid_t()>& fork_child)
{
    std::lock_guard lock(m_mutex);
    if (m_ending) {
        errno = ECANCELED;
        return -1;
    }
    pid_t pid = fork_child();
    if (pid > 0)
        m_groups.insert(pid);
    return pid;
}

int ChildGroups::collect(pid_t pid)
{
    std::lock_guard lock(m_mutex);
    // The leader is not collected yet, so the group id is still its own.
    if (m_ending)
        ::killpg(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_groups.erase(pid);
    m_collected.notify_all();
    return status;
}

void ChildGroups::signal_all(int signal)
{
    for (pid_t pid : m_groups) {
        ::killpg(pid, signal);
        ::kill(pid, signal); // in case it left its group
    }
}

bool ChildGroups::wait_until_empty(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds bound)
{
    return m_collected.wait_for(lock, bound, [&] { return m_groups.empty(); });
}

void ChildGroups::end_all(std::chrono::milliseconds term_grace, std::chrono::milliseconds kill_grace)
{
    std::unique_lock lock(m_mutex);
    m_ending = true;
    signal_all(SIGTERM);
    if (wait_until_empty(lock, term_grace))
        return;
    signal_all(SIGKILL);
    wait_until_empty(lock, kill_grace);
}

bool ChildGroups::ending() const
{
    std::lock_guard lock(m_mutex);
    return m_ending;
}

ChildGroups& running_child_groups()
{
    // Never destroyed: the process ends without its static destructors
    // while workers may still be inside a run.
    static ChildGroups* s_groups = new ChildGroups;
    return *s_groups;
}

void end_child_programs()
{
    running_child_groups().end_all(EXIT_TERM_GRACE, EXIT_KILL_GRACE);
}

bool child_programs_ending()
{
    return running_child_groups().ending();
}

} // namespace lumendesk
