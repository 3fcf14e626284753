#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace lumendesk::api {

// Keeps slow or numerous clients from taking the server: every connection
// is served on a thread of its own (a slow one never holds up another), a
// request must arrive whole (head and body) within the read deadline or its
// connection's reading side is shut, and each peer address may hold only so
// many connections at once (beyond that, and beyond the total, a new
// connection is closed at once).
struct ConnectionLimits {
    size_t max_connections = 512;
    size_t max_per_peer = 256;
    std::chrono::milliseconds read_deadline { 15'000 };
};

class ConnectionGuard {
public:
    explicit ConnectionGuard(ConnectionLimits limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // For httplib::Server::new_task_queue. The queue must end (the server
    // stops) before the guard does.
    httplib::TaskQueue* new_task_queue();

    // Hooks for the server's handlers, run on the connection's own thread:
    // the request has been read whole (its deadline ends), and the reply has
    // gone out (the next request on the connection has a deadline again).
    static void request_read();
    static void reply_sent();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace lumendesk::api
