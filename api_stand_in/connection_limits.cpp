#include "connection_limits.h"

#include "console.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The socket that this thread accepted last. httplib accepts a connection
// and hands it to the task queue on the same thread, but the task it hands
// over does not name the socket; the queue takes it from here.
thread_local int t_accepted = -1;

} // namespace

// httplib's accept loop calls accept() through the dynamic linker, so this
// definition is the one it reaches. It only notes the socket.
extern "C" int accept(int socket, struct sockaddr* address, socklen_t* length)
{
    int accepted = ::accept4(socket, address, length, 0);
    t_accepted = accepted;
    return accepted;
}

namespace lumendesk::api {

namespace {

using Clock = std::chrono::steady_clock;

struct Peer {
    std::string address;
    int port = -1;
};

Peer peer_of(int socket)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return { text, ntohs(in->sin_port) };
    }
    if (storage.ss_family == AF_INET6) {
        auto* in = reinterpret_cast<sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        return { text, ntohs(in->sin6_port) };
    }
    return {};
}

struct Connection {
    std::shared_ptr<ConnectionGuard::State> state;
    int socket = -1;
    unsigned long long id = 0;
};

thread_local Connection t_connection;

} // namespace

struct ConnectionGuard::State {
    struct Entry {
        unsigned long long id;
        Peer peer;
        std::optional<Clock::time_point> deadline;
    };

    ConnectionLimits limits;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, Entry> entries;          // by socket
    std::map<std::string, size_t> per_peer; // open connections by peer address
    size_t open = 0;
    unsigned long long next_id = 1;
    bool stopping = false;
    std::thread watchdog;
    std::map<unsigned long long, std::thread> threads; // of the open connections
    std::vector<unsigned long long> finished;          // threads to join

    void join_finished()
    {
        for (auto id : finished) {
            if (auto it = threads.find(id); it != threads.end()) {
                it->second.join();
                threads.erase(it);
            }
        }
        finished.clear();
    }

    // Shuts the reading side of connections whose request is overdue; the
    // connection's thread then sees the end of its input and closes it.
    void watch()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            std::optional<Clock::time_point> next;
            auto now = Clock::now();
            for (auto& [socket, entry] : entries) {
                if (!entry.deadline)
                    continue;
                if (*entry.deadline <= now) {
                    entry.deadline.reset();
                    // The socket number may have been closed and given to a
                    // newer connection meanwhile: only the same peer is cut.
                    Peer current = peer_of(socket);
                    if (current.port != entry.peer.port || current.address != entry.peer.address)
                        continue;
                    ::shutdown(socket, SHUT_RD);
                    print_line("[API] Closed a connection from " + entry.peer.address + ":" + std::to_string(entry.peer.port)
                               + ": the request did not arrive within " + std::to_string(limits.read_deadline.count()) + " ms");
                } else if (!next || *entry.deadline < *next) {
                    next = entry.deadline;
                }
            }
            if (next)
                changed.wait_until(lock, *next);
            else
                changed.wait(lock);
        }
    }

    void set_deadline(int socket, unsigned long long id, std::optional<Clock::time_point> deadline)
    {
        std::lock_guard lock(mutex);
        auto it = entries.find(socket);
        if (it == entries.end() || it->second.id != id)
            return;
        it->second.deadline = deadline;
        changed.notify_all();
    }
};

namespace {

class GuardedQueue final : public httplib::TaskQueue {
public:
    explicit GuardedQueue(std::shared_ptr<ConnectionGuard::State> state) : m_state(std::move(state)) {}

    void enqueue(std::function<void()> task) override
    {
        int socket = std::exchange(t_accepted, -1);
        Peer peer = socket >= 0 ? peer_of(socket) : Peer {};
        auto& state = *m_state;
        std::unique_lock lock(state.mutex);
        size_t& from_peer = state.per_peer[peer.address];
        if (state.open >= state.limits.max_connections || from_peer >= state.limits.max_per_peer) {
            if (from_peer == 0)
                state.per_peer.erase(peer.address);
            lock.unlock();
            print_line("[API] Refused a connection from " + (peer.address.empty() ? std::string("an unknown peer") : peer.address)
                       + ": too many connections");
            // The task sees a closed connection at once and closes the socket.
            if (socket >= 0)
                ::shutdown(socket, SHUT_RDWR);
            task();
            return;
        }
        ++from_peer;
        ++state.open;
        unsigned long long id = state.next_id++;
        if (socket >= 0)
            state.entries[socket] = { id, peer, Clock::now() + state.limits.read_deadline };
        state.join_finished();
        // Started under the lock, so the thread is in the table before it
        // can report its end.
        auto serve = [state = m_state, task, socket, id, address = peer.address] {
            t_connection = { state, socket, id };
            task();
            t_connection = {};
            std::lock_guard guard(state->mutex);
            if (auto it = state->entries.find(socket); it != state->entries.end() && it->second.id == id)
                state->entries.erase(it);
            if (auto it = state->per_peer.find(address); it != state->per_peer.end() && --it->second == 0)
                state->per_peer.erase(it);
            --state->open;
            state->finished.push_back(id);
            state->changed.notify_all();
        };
        try {
            state.threads.emplace(id, std::thread(std::move(serve)));
        } catch (const std::system_error&) {
            // No thread to be had: the connection is closed at once.
            state.entries.erase(socket);
            if (--from_peer == 0)
                state.per_peer.erase(peer.address);
            --state.open;
            lock.unlock();
            print_problem("[API] Refused a connection: no thread could be started for it");
            if (socket >= 0)
                ::shutdown(socket, SHUT_RDWR);
            task();
            return;
        }
        state.changed.notify_all();
    }

    // The server has stopped accepting: wait for the open connections.
    void shutdown() override
    {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return m_state->open == 0; });
        m_state->join_finished();
    }

private:
    std::shared_ptr<ConnectionGuard::State> m_state;
};

} // namespace

ConnectionGuard::ConnectionGuard(ConnectionLimits limits) : m_state(std::make_shared<State>())
{
    m_state->limits = limits;
    m_state->watchdog = std::thread([state = m_state.get()] { state->watch(); });
}

ConnectionGuard::~ConnectionGuard()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->changed.notify_all();
    }
    m_state->watchdog.join();
}

httplib::TaskQueue* ConnectionGuard::new_task_queue() { return new GuardedQueue(m_state); }

void ConnectionGuard::request_read()
{
    if (t_connection.state)
        t_connection.state->set_deadline(t_connection.socket, t_connection.id, std::nullopt);
}

void ConnectionGuard::reply_sent()
{
    if (t_connection.state)
        t_connection.state->set_deadline(t_connection.socket, t_connection.id,
                                         Clock::now() + t_connection.state->limits.read_deadline);
}

} // namespace lumendesk::api
