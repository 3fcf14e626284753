#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumendesk::testing {

// A real HTTP server on a free loopback port, serving what a test registers
// on it, on its own thread. Handlers that hold a response open wait on
// wait_until_stopped() so the server can always shut down.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : m_server(std::move(server))
    {
    }
    ~LoopbackHttpServer() { stop(); }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    httplib::Server& routes() { return *m_server; }

    // Call after registering the routes.
    void start(const std::string& scheme = "http")
    {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_scheme = scheme;
        if (m_port <= 0)
            throw std::runtime_error("cannot bind a loopback port");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // A stop() before the loop runs would be missed and the join would hang.
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stopped.notify_all();
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }

    // Blocks a handler for at most `limit`, or until the server stops.
    void wait_until_stopped(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_stopped.wait_for(lock, limit, [&] { return m_stopping; });
    }

    std::string url(const std::string& path) const
    {
        return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme = "http";
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
};

} // namespace lumendesk::testing
