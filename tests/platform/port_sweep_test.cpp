/*
 * Runs the port sweeper against real listeners and checks whom it kills: the process tree that
 * holds the port, but neither a listener on the next port, nor this program, nor a process of
 * another user. The victims are fake servers driven by a script in their environment, and a sweep
 * starts only after the listener has reported that it is ready. The console text is captured
 * around each sweep and compared with the actual process ids.
 */
#include "sidecar/child_process.h"
#include "sidecar/port_sweep.h"
#include "support/processes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

using namespace lumendesk;
using namespace lumendesk::testing;
using ::testing::HasSubstr;

namespace {

// A fake server listening on `port`, which first starts a sleeping child
// that does not hold the socket: the sweep must reach it as part of the tree.
struct Listener {
    std::unique_ptr<RunningChild> child;
    pid_t sleeper = -1;
};

Listener start_listener(ChildProcessLauncher& launcher, std::uint16_t port, const char* listen_command)
{
    ChildCommand command { LUMENDESK_FAKE_API_SERVER, {}, {}, false };
    // The server runs these commands in order. The sleeper is forked before the socket exists, so
    // it cannot inherit it, and "ready" is printed only after the listen command.
    command.environment_additions = {
        { "PORT", std::to_string(port) },
        { "FAKE_API_SERVER_SCRIPT", std::string("fork-sleeper\n") + listen_command + "\nout ready\nwait" },
    };
    auto spawned = launcher.spawn(command);
    EXPECT_TRUE(spawned.has_value());
    Listener listener;
    // EXPECT_TRUE records the failure without leaving the function, so this returns a listener
    // with a null child, which the caller's ASSERT_TRUE turns into the end of the test.
    if (!spawned)
        return listener;
    listener.child = std::make_unique<RunningChild>(std::move(*spawned));
    // The line carries the sleeper's pid: "child 4321" gives 4321, because the prefix is six
    // characters long.
    auto child_line = listener.child->wait_for([](const ChildEvent& event) { return event.text.rfind("child ", 0) == 0; });
    if (child_line)
        listener.sleeper = std::stoi(child_line->text.substr(6));
    EXPECT_TRUE(listener.child->wait_for(is_line(ChildEvent::Kind::StdoutLine, "ready")));
    return listener;
}

bool ipv6_loopback_available()
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The port stays 0, so the kernel picks a free one and a port in use cannot be mistaken for
    // missing IPv6.
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

TEST(PortSweep, KillsTheListenersProcessTreeOnThatPortOnly)
{
    auto launcher = make_child_process_launcher();
    auto sweeper = make_port_sweeper();
    for (const char* listen_command : { "listen", "listen6" }) {
        SCOPED_TRACE(listen_command);
        bool ipv6 = std::string(listen_command) == "listen6";
        if (ipv6 && !ipv6_loopback_available())
            continue;
        // The port and the one after it are both needed, for the victim and its neighbour; 0 means
        // that no pair was found.
        std::uint16_t port = free_port_pair();
        ASSERT_NE(port, 0);
        auto victim = start_listener(*launcher, port, listen_command);
        auto neighbour = start_listener(*launcher, static_cast<std::uint16_t>(port + 1), listen_command);
        ASSERT_TRUE(victim.child && neighbour.child);
        WatchedPid victim_sleeper(victim.sleeper);

        ::testing::internal::CaptureStdout();
        sweeper->kill_process_on_port(port);
        std::string console = ::testing::internal::GetCapturedStdout();

        EXPECT_THAT(console, HasSubstr("[API] Killing existing process on port " + std::to_string(port) + ": PID "
                                       + std::to_string(victim.child->process().pid()) + "\n"));
        ASSERT_TRUE(victim.child->wait_for_end());
        EXPECT_EQ(victim.child->events().back().exit.signal, SIGKILL);
        EXPECT_TRUE(victim_sleeper.ended_within(5s));
        EXPECT_FALSE(accepts_connections(port, ipv6));

        // A wait of 0 ms only asks whether the end has already been seen; the neighbour must still
        // be running.
        EXPECT_FALSE(neighbour.child->wait_for_end(0ms));
        EXPECT_TRUE(accepts_connections(static_cast<std::uint16_t>(port + 1), ipv6));
        WatchedPid(neighbour.sleeper).kill();
    }
}

TEST(PortSweep, LeavesThisProgramAloneWhenItHoldsThePort)
{
    std::uint16_t port = free_port();
    int fd = bind_loopback(port);
    ASSERT_GE(fd, 0);
    // The kernel completes connections into the backlog, so the later connection check works
    // although nothing here calls accept.
    ASSERT_EQ(::listen(fd, 4), 0);

    ::testing::internal::CaptureStderr();
    make_port_sweeper()->kill_process_on_port(port);
    std::string console = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(console, HasSubstr("[API] Leaving process on port " + std::to_string(port) + " alone: PID "
                                   + std::to_string(::getpid()) + " (it is this program)"));
    EXPECT_TRUE(accepts_connections(port));
    ::close(fd);
}

TEST(PortSweep, LeavesAnotherUsersListenerAlone)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to start a process of another user";
    std::uint16_t port = free_port();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(ready[0]);
        // The group has to change first, since after setuid the process no longer has the right to
        // change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        int fd = bind_loopback(port);
        if (fd < 0 || ::listen(fd, 4) != 0)
            ::_exit(2);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // The byte is sent only after listen succeeded. If the child exits early, the read returns 0
    // instead of blocking, because the parent has closed its own write end.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    ::testing::internal::CaptureStderr();
    make_port_sweeper()->kill_process_on_port(port);
    std::string console = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(console, HasSubstr("PID " + std::to_string(other) + " (it belongs to another user)"));
    // With WNOHANG, 0 means that the child exists and has not ended; a killed child would give its
    // pid.
    EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0);
    EXPECT_TRUE(accepts_connections(port));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}
