#include "common/program_run.h"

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
#include <cstring>
#include <string_view>
#include <system_error>

namespace lumendesk {

namespace {

using Clock = std::chrono::steady_clock;

// How long the output of an exited program is still read while a helper it
// left behind keeps the pipes open.
constexpr std::chrono::milliseconds AFTER_EXIT_GRACE { 200 };
// How often an exited-or-not check is made while no output arrives.
constexpr int POLL_SLICE_MS = 50;

std::string system_reason(int error)
{
    return std::generic_category().message(error);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

int make_pipe(Pipe& pipe)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    pipe.read = UniqueFd(ends[0]);
    pipe.write = UniqueFd(ends[1]);
    return 0;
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

    // 0, or the error number of the first step that failed.
    int prepare(int stdout_fd, int stderr_fd)
    {
        if (!m_attr_ok || !m_actions_ok)
            return ENOMEM;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // Our signal mask and ignored signals (SIGPIPE) must not reach the
        // program; a group of its own lets a time-out stop its helpers too.
        short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        int error = 0;
        if ((error = ::posix_spawnattr_setflags(&m_attr, flags)) != 0)
            return error;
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

// True once the program has exited. It stays unreaped, so its process group
// id cannot pass to another process before we are done with it.
bool has_exited(pid_t pid)
{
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
    reap(pid);
}

std::string describe_limit(std::chrono::milliseconds limit)
{
    if (limit.count() == 1000)
        return "1 second";
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " seconds";
    return std::to_string(limit.count()) + " milliseconds";
}

} // namespace

Result<ProgramOutcome> run_program(const ProgramRun& run)
{
    Pipe out;
    Pipe err;
    if (int error = make_pipe(out); error != 0)
        return Error(system_reason(error));
    if (int error = make_pipe(err); error != 0)
        return Error(system_reason(error));

    SpawnSetup setup;
    if (int error = setup.prepare(out.write.get(), err.write.get()); error != 0)
        return Error(system_reason(error));

    const std::string program = run.program.native();
    std::vector<char*> argv;
    argv.reserve(run.arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : run.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment = environment_with(run.environment_additions);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // A bare name is looked up through PATH, as a shell would.
    auto spawn = program.find('/') == std::string::npos ? ::posix_spawnp : ::posix_spawn;
    pid_t pid = -1;
    if (int error = spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data()); error != 0)
        return Error(system_reason(error));
    out.write.reset();
    err.write.reset();

    const std::optional<Clock::time_point> deadline =
        run.time_limit ? std::optional(Clock::now() + *run.time_limit) : std::nullopt;
    std::optional<Clock::time_point> exited_at;
    ProgramOutcome outcome;
    std::array<char, 65536> buffer {};
    std::array<std::pair<UniqueFd*, std::string*>, 2> streams { { { &out.read, &outcome.standard_output },
                                                            { &err.read, &outcome.standard_error } } };
    while (true) {
        bool streams_open = out.read.valid() || err.read.valid();
        if (!exited_at && has_exited(pid))
            exited_at = Clock::now();
        if (exited_at && (!streams_open || Clock::now() - *exited_at > AFTER_EXIT_GRACE))
            break;
        if (!streams_open && !deadline)
            break; // nothing more to read: wait for the exit below
        if (deadline && Clock::now() >= *deadline) {
            kill_and_reap(pid);
            return Error("timed out after " + describe_limit(*run.time_limit) + " and was stopped");
        }
        int wait_ms = POLL_SLICE_MS;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::clamp<long long>(left + 1, 0, POLL_SLICE_MS));
        }

        std::array<pollfd, 2> fds { { { out.read.get(), POLLIN, 0 }, { err.read.get(), POLLIN, 0 } } };
        int ready = ::poll(fds.data(), fds.size(), wait_ms); // a closed (negative) fd is left out
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            kill_and_reap(pid);
            return Error(system_reason(error));
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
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
    outcome.exit = exit_from_wait_status(reap(pid));
    return outcome;
}

} // namespace lumendesk
