/*
 * Runs a program to its end with standard input empty and both outputs collected in memory, under
 * one deadline. SpawnSetup prepares the child's descriptors, signals and process group;
 * run_captured then polls the two pipes until both have closed and the child has exited. Failures
 * after the spawn go through kill_and_reap, so no child is left running or unreaped. The child is
 * not reaped before the end, which keeps its process id valid for those kills.
 */
#include "common/captured_run.h"

#include "common/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

extern char** environ;

namespace lumendesk {

namespace {

using Clock = std::chrono::steady_clock;

// How often an ended-output child is looked at while it has not exited yet.
constexpr int EXIT_POLL_MS = 10;

std::string system_reason(int error)
{
    return std::generic_category().message(error);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// O_CLOEXEC keeps the pipe ends out of programs that other threads start meanwhile; the child's
// own copies come from the dup2 actions.
bool make_pipe(Pipe& pipe)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    pipe.read = UniqueFd(ends[0]);
    pipe.write = UniqueFd(ends[1]);
    return true;
}

// The posix_spawn attribute and file-action objects, destroyed on every path.
class SpawnSetup {
public:
    SpawnSetup()
    {
        m_attr_ok = ::posix_spawnattr_init(&m_attr) == 0;
        m_actions_ok = ::posix_spawn_file_actions_init(&m_actions) == 0;
    }
    ~SpawnSetup()
    {
        if (m_attr_ok)
            ::posix_spawnattr_destroy(&m_attr);
        if (m_actions_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0 or the error number of the first step that failed.
    int prepare(int stdout_fd, int stderr_fd)
    {
        if (!m_attr_ok || !m_actions_ok)
            return ENOMEM;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // Our own signal mask and ignored signals (SIGPIPE) must not reach the
        // child; a group of its own lets a time-out stop its helpers as well.
        short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        int error = 0;
        if ((error = ::posix_spawnattr_setflags(&m_attr, flags)) != 0)
            return error;
        // Group 0 makes the child leader of a new group whose id equals its pid, which the
        // kill(-pid) in kill_and_reap relies on.
        if ((error = ::posix_spawnattr_setpgroup(&m_attr, 0)) != 0)
            return error;
        if ((error = ::posix_spawnattr_setsigmask(&m_attr, &none)) != 0)
            return error;
        if ((error = ::posix_spawnattr_setsigdefault(&m_attr, &all)) != 0)
            return error;
        if ((error = ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) != 0)
            return error;
        if ((error = ::posix_spawn_file_actions_adddup2(&m_actions, stdout_fd, STDOUT_FILENO)) != 0)
            return error;
        if ((error = ::posix_spawn_file_actions_adddup2(&m_actions, stderr_fd, STDERR_FILENO)) != 0)
            return error;
        // File actions run in the order they were added, so this one must stay last: it closes
        // everything from descriptor 3 up, including the pipe ends that the dup2 actions copy
        // from.
        return ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
    }

    const posix_spawnattr_t* attr() const { return &m_attr; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attr {};
    posix_spawn_file_actions_t m_actions {};
    bool m_attr_ok = false;
    bool m_actions_ok = false;
};

// True once the child has exited; it stays unreaped, so its process group id
// cannot be handed to another process before we are done with it.
bool has_exited(pid_t pid)
{
    // Zeroed because waitid with WNOHANG also returns 0 while the child still runs; si_pid then
    // stays 0 and the comparison below gives false.
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR)
            return true; // nothing left to wait for
    }
    return info.si_pid == pid;
}

int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void kill_and_reap(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL); // in case it left its group
    // Waits without a limit, which is short after SIGKILL, and leaves no zombie behind.
    reap(pid);
}

// 1000 gives "1 second", 30000 gives "30 seconds" and 2500 gives "2500 milliseconds".
std::string describe_limit(std::chrono::milliseconds limit)
{
    if (limit.count() == 1000)
        return "1 second";
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " seconds";
    return std::to_string(limit.count()) + " milliseconds";
}

} // namespace

Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds time_limit)
{
    Pipe out;
    Pipe err;
    if (!make_pipe(out) || !make_pipe(err))
        return Error(system_reason(errno));

    SpawnSetup setup;
    if (int error = setup.prepare(out.write.get(), err.write.get()); error != 0)
        return Error(system_reason(error));

    std::vector<char*> argv;
    // Two more than the arguments: the program's name in front and the closing null pointer. The
    // entries point into the caller's strings, which outlive the spawn.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // The error is the return value, not errno. A program name without a slash is looked up in
    // PATH.
    if (int error = ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ); error != 0)
        return Error(system_reason(error));
    // The parent must drop its write ends, or the reads below would never see the end of the
    // output.
    out.write.reset();
    err.write.reset();

    const auto deadline = Clock::now() + time_limit;
    CapturedRun run;
    std::array<char, 65536> buffer {};
    while (true) {
        bool streams_open = out.read.valid() || err.read.valid();
        // Both conditions are needed: a child may close its outputs and run on, and a helper that
        // inherited a pipe can hold it open after the child's exit. Either way the deadline still
        // ends the wait.
        if (!streams_open && has_exited(pid))
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            kill_and_reap(pid);
            return Error("timed out after " + describe_limit(time_limit) + " and was stopped");
        }
        // The cast above cuts fractions off, so 12.7 ms left counts as 12 and poll gets 13, not
        // waking too early. Once both streams are closed nothing announces the exit, so the wait
        // shrinks to EXIT_POLL_MS.
        int wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, streams_open ? 1000 : EXIT_POLL_MS));

        std::array<pollfd, 2> fds { { { out.read.get(), POLLIN, 0 }, { err.read.get(), POLLIN, 0 } } };
        int ready = ::poll(fds.data(), fds.size(), wait_ms); // a negative fd is left out by poll
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            kill_and_reap(pid);
            return Error(system_reason(error));
        }
        std::array<std::pair<UniqueFd*, std::string*>, 2> streams { { { &out.read, &run.standard_output },
                                                                { &err.read, &run.standard_error } } };
        for (size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, a bare hang-up too: the read then returns 0 and the
            // stream is closed. After a poll time-out both entries are skipped.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            // One read per round and stream; what exceeds the buffer makes the next poll return at
            // once, so neither pipe starves the other.
            ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                streams[i].second->append(buffer.data(), static_cast<size_t>(got));
            } else if (got == 0) {
                streams[i].first->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                int error = errno;
                kill_and_reap(pid);
                return Error(system_reason(error));
            }
        }
    }
    // The raw waitpid status, to be taken apart with WIFEXITED and its kin; a non-zero exit is a
    // result here, not an Error.
    run.wait_status = reap(pid);
    return run;
}

} // namespace lumendesk
