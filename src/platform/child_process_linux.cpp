#include "sidecar/child_process.h"

#include "common/process_exit.h"
#include "common/unique_fd.h"
#include "platform/pidfd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace lumendesk {

namespace {

using Clock = std::chrono::steady_clock;

// A line longer than this is delivered in pieces, so a stream that never
// ends a line cannot grow our memory without limit.
constexpr size_t MAX_LINE_BYTES = 1 << 20;
// How long the streams may stay open after the child has exited: a
// grandchild that inherited a pipe must not hold back the termination.
constexpr auto STREAM_DRAIN_BOUND = std::chrono::milliseconds(1000);
// How long kill() waits for the child to end.
constexpr auto KILL_WAIT_BOUND = std::chrono::milliseconds(2000);

std::string os_error_text(int error)
{
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

using Fd = UniqueFd;

struct Pipe {
    Fd read;
    Fd write;
};

Result<Pipe> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Error("cannot create a pipe: " + os_error_text(errno));
    return Pipe { Fd(fds[0]), Fd(fds[1]) };
}

// The event queue between the reading thread and the receiver.
class EventChannel {
public:
    void push(ChildEvent event)
    {
        std::lock_guard lock(m_mutex);
        if (m_receiver_gone)
            return;
        m_events.push_back(std::move(event));
        m_ready.notify_one();
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ready.notify_all();
    }

    std::optional<ChildEvent> next()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_events.empty() || m_closed; });
        if (m_events.empty())
            return std::nullopt;
        ChildEvent event = std::move(m_events.front());
        m_events.pop_front();
        return event;
    }

    // Nobody reads any more: what the child still prints is dropped instead
    // of piling up.
    void drop_receiver()
    {
        std::lock_guard lock(m_mutex);
        m_receiver_gone = true;
        m_events.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<ChildEvent> m_events;
    bool m_closed = false;
    bool m_receiver_gone = false;
};

// What the handle and the reading thread share about one child. The child is
// collected (reaped) only under the mutex, and a kill checks `reaped` under
// the same mutex: as long as the child is not collected, its pid (and with it
// its process-group id) cannot be given to another process.
struct ProcessState {
    pid_t pid = -1;
    Fd pidfd;
    std::mutex mutex;
    bool reaped = false;
};

ProcessExit reap(ProcessState& state)
{
    std::lock_guard lock(state.mutex);
    siginfo_t info {};
    ProcessExit exit;
    int result;
    do {
        result = ::waitid(P_PIDFD, static_cast<id_t>(state.pidfd.get()), &info, WEXITED);
    } while (result != 0 && errno == EINTR);
    // ECHILD (SIGCHLD ignored by someone) leaves the status unknown.
    if (result == 0) {
        if (info.si_code == CLD_EXITED)
            exit.code = info.si_status;
        else
            exit.signal = info.si_status;
    }
    state.reaped = true;
    return exit;
}

// One output stream: bytes come in, complete lines go out.
struct LineStream {
    Fd fd;
    ChildEvent::Kind kind;
    std::string pending;

    void emit(EventChannel& channel, std::string line)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        channel.push(ChildEvent { kind, std::move(line), {} });
    }

    void take(EventChannel& channel, const char* bytes, size_t count)
    {
        pending.append(bytes, count);
        size_t start = 0;
        for (;;) {
            size_t end = pending.find('\n', start);
            if (end == std::string::npos)
                break;
            emit(channel, pending.substr(start, end - start));
            start = end + 1;
        }
        pending.erase(0, start);
        while (pending.size() >= MAX_LINE_BYTES) {
            emit(channel, pending.substr(0, MAX_LINE_BYTES));
            pending.erase(0, MAX_LINE_BYTES);
        }
    }

    // The stream ended (or we stopped waiting for it): an unfinished last
    // line is still a line.
    void finish(EventChannel& channel)
    {
        if (!pending.empty())
            emit(channel, std::exchange(pending, {}));
        fd.reset();
    }
};

// Reads both streams and watches the child until it has ended and its
// streams are drained; then sends Terminated and closes the channel.
void watch_child(std::shared_ptr<ProcessState> state, std::shared_ptr<EventChannel> channel, Fd out, Fd err)
{
    LineStream streams[2] = {
        { std::move(out), ChildEvent::Kind::StdoutLine, {} },
        { std::move(err), ChildEvent::Kind::StderrLine, {} },
    };
    std::optional<ProcessExit> exit;
    Clock::time_point drain_deadline {};
    char buffer[65536];

    for (;;) {
        pollfd fds[3];
        LineStream* polled[2] = { nullptr, nullptr };
        nfds_t count = 0;
        for (auto& stream : streams) {
            if (!stream.fd.valid())
                continue;
            polled[count] = &stream;
            fds[count++] = { stream.fd.get(), POLLIN, 0 };
        }
        nfds_t streams_polled = count;
        if (!exit)
            fds[count++] = { state->pidfd.get(), POLLIN, 0 };
        if (count == 0)
            break;

        int timeout = -1;
        if (exit) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drain_deadline - Clock::now()).count();
            if (left <= 0)
                break;
            timeout = static_cast<int>(left);
        }
        int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            channel->push(ChildEvent { ChildEvent::Kind::Error, "cannot wait for the child's output: " + os_error_text(errno), {} });
            break;
        }
        if (ready == 0)
            break;

        for (nfds_t i = 0; i < streams_polled; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            LineStream& stream = *polled[i];
            ssize_t n = ::read(stream.fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                stream.take(*channel, buffer, static_cast<size_t>(n));
            } else if (n == 0) {
                stream.finish(*channel);
            } else if (errno != EINTR && errno != EAGAIN) {
                channel->push(ChildEvent { ChildEvent::Kind::Error, "cannot read the child's output: " + os_error_text(errno), {} });
                stream.finish(*channel);
            }
        }
        if (!exit && (fds[count - 1].revents & POLLIN)) {
            exit = reap(*state);
            drain_deadline = Clock::now() + STREAM_DRAIN_BOUND;
        }
    }

    for (auto& stream : streams)
        stream.finish(*channel);
    if (!exit) {
        // Only after a poll failure: wait for the exit itself.
        pollfd fd { state->pidfd.get(), POLLIN, 0 };
        while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
        }
        exit = reap(*state);
    }
    channel->push(ChildEvent { ChildEvent::Kind::Terminated, {}, *exit });
    channel->close();
}

class LinuxChildEvents final : public ChildEvents {
public:
    explicit LinuxChildEvents(std::shared_ptr<EventChannel> channel) : m_channel(std::move(channel)) {}
    ~LinuxChildEvents() override { m_channel->drop_receiver(); }

    std::optional<ChildEvent> next() override { return m_channel->next(); }

private:
    std::shared_ptr<EventChannel> m_channel;
};

class LinuxChildProcess final : public ChildProcess {
public:
    explicit LinuxChildProcess(std::shared_ptr<ProcessState> state) : m_state(std::move(state)) {}

    int pid() const override { return m_state->pid; }

    VoidResult kill() override
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->reaped)
                return Error("process " + std::to_string(m_state->pid) + " has already exited");
            // Not collected yet, so the group id is still this child's.
            ::killpg(m_state->pid, SIGKILL);
            if (signal_pidfd(m_state->pidfd.get(), SIGKILL) != 0 && errno != ESRCH)
                return Error("cannot kill process " + std::to_string(m_state->pid) + ": " + os_error_text(errno));
        }
        pollfd fd { m_state->pidfd.get(), POLLIN, 0 };
        auto deadline = Clock::now() + KILL_WAIT_BOUND;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            int ready = ::poll(&fd, 1, static_cast<int>(left));
            if (ready > 0 || (ready < 0 && errno != EINTR))
                break;
        }
        return {};
    }

private:
    std::shared_ptr<ProcessState> m_state;
};

// Everything the child needs, built before fork: after it only
// async-signal-safe calls are allowed.
struct ExecPlan {
    std::string program;
    ExecArrays arrays;
};

ExecPlan plan_exec(const ChildCommand& command)
{
    ExecPlan plan;
    plan.program = command.program.native();
    plan.arrays = exec_arrays(plan.program, command.arguments, command.environment_additions);
    return plan;
}

// Puts `fd` at `target` without close-on-exec.
void place_descriptor(int fd, int target)
{
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, target);
}

// Tells the parent why the child could not become the program, and ends it.
[[noreturn]] void fail_child(int report_fd, int error)
{
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void run_child(const ExecPlan& plan, const ChildCommand& command, pid_t parent, int stdin_fd, int stdout_fd,
                            int stderr_fd, int report_fd)
{
    auto fail = [report_fd](int error) { fail_child(report_fd, error); };
    if (::setpgid(0, 0) != 0)
        fail(errno);
    if (command.killed_with_parent) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            fail(errno);
        // The parent may have ended before the request took effect.
        if (::getppid() != parent)
            ::_exit(127);
    }
    // The parent's signal mask and ignored signals would be inherited.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &standard, nullptr);

    // The pipes' child ends may sit on 0..2 themselves; move them out of the
    // way first so placing one does not overwrite another.
    int sources[3] = { stdin_fd, stdout_fd, stderr_fd };
    for (int& source : sources) {
        if (source <= 2) {
            int moved = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
            if (moved < 0)
                fail(errno);
            source = moved;
        }
    }
    for (int target = 0; target < 3; ++target)
        place_descriptor(sources[target], target);
    // Whatever another library opened without close-on-exec stays with us.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(plan.program.c_str(), plan.arrays.argv.data(), plan.arrays.envp.data());
    fail_child(report_fd, errno);
}

void collect_failed_child(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

class LinuxChildProcessLauncher final : public ChildProcessLauncher {
public:
    Result<ChildCommand> installed_program(const std::filesystem::path& folder, std::string_view name) override
    {
        if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
            return Error("invalid program name: " + std::string(name));
        if (folder.empty())
            return Error("no folder to look for " + std::string(name) + " in");
        auto program = folder / std::string(name);
        std::error_code ec;
        auto status = std::filesystem::status(program, ec);
        if (ec || !std::filesystem::exists(status))
            return Error("program not found: " + program.native());
        return ChildCommand { program, {}, {}, false };
    }

    Result<SpawnedChild> spawn(const ChildCommand& command) override
    {
        if (!command.program.is_absolute())
            return Error("the program path must be absolute: " + command.program.native());
        ExecPlan plan = plan_exec(command);

        Fd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!null_input.valid())
            return Error("cannot open /dev/null: " + os_error_text(errno));
        auto out = make_pipe();
        if (!out)
            return out.error();
        auto err = make_pipe();
        if (!err)
            return err.error();
        auto report = make_pipe();
        if (!report)
            return report.error();

        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid < 0)
            return Error("cannot start " + command.program.native() + ": " + os_error_text(errno));
        if (pid == 0)
            run_child(plan, command, parent, null_input.get(), out->write.get(), err->write.get(), report->write.get());

        out->write.reset();
        err->write.reset();
        report->write.reset();
        null_input.reset();

        auto state = std::make_shared<ProcessState>();
        state->pid = pid;
        state->pidfd = Fd(open_pidfd(pid));
        int pidfd_error = state->pidfd.valid() ? 0 : errno;

        // The report pipe closes on a successful exec; otherwise it carries
        // the errno of the failed step.
        int child_error = 0;
        ssize_t got;
        do {
            got = ::read(report->read.get(), &child_error, sizeof child_error);
        } while (got < 0 && errno == EINTR);
        if (got > 0) {
            collect_failed_child(pid);
            return Error("cannot execute " + command.program.native() + ": " + os_error_text(child_error));
        }
        if (pidfd_error != 0) {
            ::kill(pid, SIGKILL);
            collect_failed_child(pid);
            return Error("cannot watch " + command.program.native() + ": " + os_error_text(pidfd_error));
        }

        for (Fd* fd : { &out->read, &err->read })
            ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
        auto channel = std::make_shared<EventChannel>();
        try {
            std::thread(watch_child, state, channel, std::move(out->read), std::move(err->read)).detach();
        } catch (const std::system_error& error) {
            ::kill(pid, SIGKILL);
            collect_failed_child(pid);
            return Error("cannot watch " + command.program.native() + ": " + error.what());
        }
        return SpawnedChild { std::make_unique<LinuxChildProcess>(state), std::make_unique<LinuxChildEvents>(channel) };
    }
};

} // namespace

std::unique_ptr<ChildProcessLauncher> make_child_process_launcher()
{
    return std::make_unique<LinuxChildProcessLauncher>();
}

} // namespace lumendesk
