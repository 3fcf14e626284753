#pragma once

// Helpers of the process and port tests: free ports, connection checks,
// waiting for a process or a channel with a time limit.

#include "platform/pidfd.h"
#include "sidecar/child_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace lumendesk::testing {

using namespace std::chrono_literals;

// Binds 127.0.0.1:port; -1 when it is taken.
inline int bind_loopback(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port p such that p and p + 1 are both free at the moment.
inline std::uint16_t free_port_pair()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = bind_loopback(0);
        sockaddr_in address {};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        std::uint16_t port = ntohs(address.sin_port);
        ::close(fd);
        if (port == 65535)
            continue;
        int next = bind_loopback(static_cast<std::uint16_t>(port + 1));
        if (next < 0)
            continue;
        ::close(next);
        return port;
    }
    return 0;
}

inline std::uint16_t free_port() { return free_port_pair(); }

inline bool accepts_connections(std::uint16_t port, bool ipv6 = false)
{
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int result;
    if (ipv6) {
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ::close(fd);
    return result == 0;
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// A process we can wait for without being its parent.
class WatchedPid {
public:
    explicit WatchedPid(pid_t pid) : m_pid(pid), m_fd(open_pidfd(pid)) {}
    ~WatchedPid()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WatchedPid(const WatchedPid&) = delete;
    WatchedPid& operator=(const WatchedPid&) = delete;

    pid_t pid() const { return m_pid; }
    // True once the process has ended (a pid that is gone already counts).
    bool ended_within(std::chrono::milliseconds limit) const
    {
        if (m_fd < 0)
            return true;
        pollfd fd { m_fd, POLLIN, 0 };
        return ::poll(&fd, 1, static_cast<int>(limit.count())) > 0;
    }
    void kill() const
    {
        if (m_fd >= 0)
            signal_pidfd(m_fd, SIGKILL);
    }

private:
    pid_t m_pid;
    int m_fd;
};

// A started child whose events a thread collects, so a test can wait with a
// limit. A child still running at the end is killed.
class RunningChild {
public:
    explicit RunningChild(SpawnedChild child)
        : m_process(std::move(child.process)), m_events(std::move(child.events)), m_thread([this] { run(); })
    {
    }
    ~RunningChild()
    {
        if (!wait_for_end(0ms))
            (void)m_process->kill();
        m_thread.join();
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    ChildProcess& process() { return *m_process; }

    // Waits until the channel has ended; false on time-out.
    bool wait_for_end(std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_ended; });
    }
    // Waits for the first event that satisfies `match` and returns a copy.
    template <typename Match>
    std::optional<ChildEvent> wait_for(Match match, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_mutex);
        std::optional<ChildEvent> found;
        m_changed.wait_for(lock, limit, [&] {
            for (const auto& event : m_received) {
                if (match(event)) {
                    found = event;
                    return true;
                }
            }
            return m_ended;
        });
        return found;
    }
    std::vector<ChildEvent> events()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void run()
    {
        while (auto event = m_events->next()) {
            std::lock_guard lock(m_mutex);
            m_received.push_back(std::move(*event));
            m_changed.notify_all();
        }
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    std::unique_ptr<ChildProcess> m_process;
    std::unique_ptr<ChildEvents> m_events;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ChildEvent> m_received;
    bool m_ended = false;
    std::thread m_thread;
};

inline auto is_line(ChildEvent::Kind kind, std::string text)
{
    return [kind, text = std::move(text)](const ChildEvent& event) { return event.kind == kind && event.text == text; };
}

} // namespace lumendesk::testing
