#include "common/program_run.h"

#include "common/process_exit.h"
#include "common/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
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

// Everything the child needs, made before the fork: between the fork and
// the exec only system calls are made (no allocation, no lock).
struct ExecPlan {
    std::vector<std::string> candidates; // the paths to try, in order
    ExecArrays arrays;
};

// A bare name is looked up through PATH, as a shell would: every folder in
// turn, an empty entry meaning the working folder.
std::vector<std::string> exec_candidates(const std::string& program)
{
    if (program.empty() || program.find('/') != std::string::npos)
        return { program };
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    while (true) {
        size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        candidates.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program);
        if (colon == std::string_view::npos)
            break;
        folders.remove_prefix(colon + 1);
    }
    return candidates;
}

ExecPlan plan_exec(const ProgramRun& run)
{
    ExecPlan plan;
    const std::string program = run.program.native();
    plan.candidates = exec_candidates(program);
    plan.arrays = exec_arrays(program, run.arguments, run.environment_additions);
    return plan;
}

// Tells the parent why the child could not become the program, and ends it.
[[noreturn]] void fail_child(int report_fd, int error)
{
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

// The child's side of the fork. Every signal is blocked on entry.
[[noreturn]] void become_program(const ExecPlan& plan, pid_t parent, int input_fd, int output_fd, int error_fd, int report_fd)
{
    // A group of its own lets a time-out or the exit stop its helpers too.
    if (::setpgid(0, 0) != 0)
        fail_child(report_fd, errno);
    // It ends with us even when we are killed; the check catches a parent
    // that ended before the request took effect.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail_child(report_fd, errno);
    if (::getppid() != parent)
        ::_exit(127);
    // Our handlers, ignored signals (SIGPIPE) and mask must not reach the
    // program; a signal sent meanwhile waits for the defaults.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // An end may sit on 0..2 itself; move it out of the way first so placing
    // one does not overwrite another.
    int sources[3] = { input_fd, output_fd, error_fd };
    for (int& source : sources) {
        if (source <= STDERR_FILENO) {
            source = ::fcntl(source, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (source < 0)
                fail_child(report_fd, errno);
        }
    }
    for (int target = 0; target <= STDERR_FILENO; ++target) {
        if (::dup2(sources[target], target) < 0)
            fail_child(report_fd, errno);
    }
    // Whatever another library opened without close-on-exec stays with us.
    ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);

    // As execvp: a folder where the name is missing or not executable is
    // passed over; a refusal is reported when nothing else was found.
    bool denied = false;
    for (const std::string& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.arrays.argv.data(), plan.arrays.envp.data());
        int error = errno;
        if (error == EACCES)
            denied = true;
        else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT)
            fail_child(report_fd, error);
    }
    fail_child(report_fd, denied ? EACCES : ENOENT);
}

// Waits until the program has exited, leaving it uncollected.
void wait_for_exit(pid_t pid)
{
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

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

int reap(ChildGroups& groups, pid_t pid)
{
    wait_for_exit(pid);
    return groups.collect(pid);
}

void kill_and_reap(ChildGroups& groups, pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL); // in case it left its group
    reap(groups, pid);
}

// Forks the child with every signal blocked, so none of our handlers runs in
// it before it has the defaults back.
pid_t fork_program(const ExecPlan& plan, const UniqueFd& input, const Pipe& out, const Pipe& err, const Pipe& report)
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0)
        become_program(plan, parent, input.get(), out.write.get(), err.write.get(), report.write.get());
    int fork_error = errno;
    if (pid > 0)
        ::setpgid(pid, pid); // so the group exists before anyone signals it
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = fork_error;
    return pid;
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

Result<ProgramOutcome> run_program(const ProgramRun& run, ChildGroups& groups)
{
    Pipe out;
    Pipe err;
    Pipe report;
    if (int error = make_pipe(out); error != 0)
        return Error(system_reason(error));
    if (int error = make_pipe(err); error != 0)
        return Error(system_reason(error));
    if (int error = make_pipe(report); error != 0)
        return Error(system_reason(error));
    UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!input.valid())
        return Error(system_reason(errno));

    const ExecPlan plan = plan_exec(run);
    pid_t pid = groups.start([&] { return fork_program(plan, input, out, err, report); });
    if (pid < 0)
        return Error(system_reason(errno));
    out.write.reset();
    err.write.reset();
    report.write.reset();
    input.reset();

    // The report pipe closes on a successful exec; otherwise it carries the
    // error number of the step that failed.
    int child_error = 0;
    ssize_t reported;
    do {
        reported = ::read(report.read.get(), &child_error, sizeof child_error);
    } while (reported < 0 && errno == EINTR);
    if (reported > 0) {
        reap(groups, pid);
        return Error(system_reason(child_error));
    }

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
            kill_and_reap(groups, pid);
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
            kill_and_reap(groups, pid);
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
                kill_and_reap(groups, pid);
                return Error(system_reason(error));
            }
        }
    }
    outcome.exit = exit_from_wait_status(reap(groups, pid));
    return outcome;
}

Result<ProgramOutcome> run_program(const ProgramRun& run)
{
    return run_program(run, running_child_groups());
}

} // namespace lumendesk
