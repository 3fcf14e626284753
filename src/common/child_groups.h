#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

namespace lumendesk {

// The process groups of the child programs this process has started and not
// yet collected. Each such child leads a group of its own (its helpers stay
// in it), so at the program's exit these groups are what is left to end.
//
// A group is recorded from the fork until its leader is collected, and the
// leader is collected only under the record's lock: while a group is on the
// record its id cannot pass to another process, so signalling it can never
// hit a stranger.
class ChildGroups {
public:
    // Calls `fork_child` (a fork whose child makes itself the leader of a new
    // group; the parent's side answers the child's pid, or -1 with errno set)
    // with the record held, and records the new group. Once end_all() has
    // begun nothing is started: -1 with errno ECANCELED.
    pid_t start(const std::function<pid_t()>& fork_child);

    // Collects the leader `pid`, which must have exited already (its exit
    // status is waiting), and forgets its group; answers the wait status.
    // While the program is ending, what is left of the group goes first.
    int collect(pid_t pid);

    // Ends every recorded group: SIGTERM, then up to `term_grace` for their
    // leaders to be collected, then SIGKILL for what is left and up to
    // `kill_grace` more. From the first call on, start() refuses.
    void end_all(std::chrono::milliseconds term_grace, std::chrono::milliseconds kill_grace);

    bool ending() const;

private:
    void signal_all(int signal);
    bool wait_until_empty(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds bound);

    mutable std::mutex m_mutex;
    std::condition_variable m_collected;
    std::set<pid_t> m_groups;
    bool m_ending = false;
};

// The record the program's run_program calls use.
ChildGroups& running_child_groups();

// At the program's exit: ends the child programs still running and their
// helpers (end_all of the record above), waiting one second at most.
void end_child_programs();

// True once end_child_programs() has begun: a run cut short by it is no
// verdict on what the program ran.
bool child_programs_ending();

} // namespace lumendesk
