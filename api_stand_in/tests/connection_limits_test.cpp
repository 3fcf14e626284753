/*
 * Checks that slow, unfinished or too numerous connections neither block the server nor outlive
 * its limits. RawClient speaks through a bare socket so that a request can be left incomplete, and
 * Tricklers keeps a group of such clients sending one byte at a time from a background thread.
 * Ordinary HTTP clients run beside them to show that others are still served. The limits are
 * lowered through settings passed to start(), which keeps the waits short.
 */
#include "stand_in_fixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace lumendesk::api::testing {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class ConnectionLimitsTest : public StandInTest {};

// A raw connection to the server, for clients that misbehave on purpose.
class RawClient {
public:
    // A failed connect is not thrown but kept for connected() to report.
    explicit RawClient(int port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // The object owns its descriptor; a copy would close the same number twice, so copying is
    // deleted.
    ~RawClient() { ::close(m_socket); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }
    // A partial send counts as failure. MSG_NOSIGNAL turns a write to a connection the server has
    // cut into an error return, where SIGPIPE would otherwise end the test process.
    bool send(std::string_view bytes) { return ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }

    // Whether the server ended the connection within the time (it reads
    // the end of the stream, or a reset); false when it is still open.
    bool closed_by_server(std::chrono::milliseconds within)
    {
        // The end time is fixed once, so data arriving in between does not extend the wait.
        auto until = Clock::now() + within;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left <= 0ms)
                return false;
            pollfd waiting { m_socket, POLLIN, 0 };
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[4096];
            ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
            // Zero is an orderly end and a negative value an error such as a reset. Received bytes
            // are thrown away and the loop goes on, since the server may send a reply before it
            // closes.
            if (got <= 0)
                return true;
        }
    }

private:
    int m_socket = -1;
    bool m_connected = false;
};

// Clients that each send one byte of a request every `pace` until stopped:
// a request head that never ends, or a body far slower than promised.
class Tricklers {
public:
    // Every client is connected and has sent the opening before the thread starts, so the list of
    // clients no longer changes while the thread walks it.
    Tricklers(int port, size_t count, std::string_view opening, std::chrono::milliseconds pace)
    {
        for (size_t i = 0; i < count; ++i) {
            m_clients.push_back(std::make_unique<RawClient>(port));
            m_clients.back()->send(opening);
        }
        m_thread = std::thread([this, pace] {
            while (!m_stop) {
                for (auto& client : m_clients)
                    client->send("a");
                std::this_thread::sleep_for(pace);
            }
        });
    }
    // The thread uses m_clients, so it must be joined before the members are destroyed. This can
    // take up to one pace, the sleep in progress.
    ~Tricklers()
    {
        m_stop = true;
        m_thread.join();
    }

    RawClient& operator[](size_t i) { return *m_clients[i]; }

private:
    std::vector<std::unique_ptr<RawClient>> m_clients;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Stops in the middle of a header value. Each trickled "a" lengthens that value, and the blank
// line that would end the head never comes.
constexpr std::string_view ENDLESS_HEAD = "GET /health/dependencies HTTP/1.1\r\nHost: localhost\r\nX-Slow: ";
// The head is complete but promises 4096 body bytes; at one byte per second the body would take
// over an hour.
constexpr std::string_view SLOW_BODY
    = "POST /mcp/config HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 4096\r\n\r\n";

} // namespace

TEST_F(ConnectionLimitsTest, SlowClientsLeaveTheServerAnsweringOthers)
{
    for (std::string_view opening : { ENDLESS_HEAD, SLOW_BODY }) {
        Tricklers slow(server().port(), 64, opening, 1000ms);
        std::this_thread::sleep_for(1500ms); // every slow client has its connection and is trickling
        for (int attempt = 0; attempt < 3; ++attempt) {
            // A new client for each attempt means a new connection, so accepting is tested along
            // with answering.
            auto http = client();
            auto started = Clock::now();
            auto reply = http.Get("/health/dependencies");
            auto took = Clock::now() - started;
            ASSERT_TRUE(reply) << opening;
            EXPECT_EQ(reply->status, 200);
            EXPECT_LT(took, 1s) << "request " << attempt << " beside slow clients sending " << opening;
        }
    }
}

TEST_F(ConnectionLimitsTest, RequestThatDoesNotArriveInTimeLosesItsConnection)
{
    // Each client sends a byte every 200 ms, so a timeout on silence alone would never fire; only
    // a limit on the whole request's arrival can cut these connections at 1000 ms.
    start({ { "LUMENDESK_API_READ_DEADLINE_MS", "1000" } });
    for (std::string_view opening : { ENDLESS_HEAD, SLOW_BODY }) {
        Tricklers slow(server().port(), 2, opening, 200ms);
        EXPECT_FALSE(slow[0].closed_by_server(600ms)) << "cut before the deadline: " << opening;
        EXPECT_TRUE(slow[1].closed_by_server(3s)) << "still open after the deadline: " << opening;
    }
    EXPECT_TRUE(server().wait_for_line("the request did not arrive within 1000 ms"));

    // A connection kept alive between quick requests is not cut, however
    // long it stays open in all.
    auto cuts = [&] {
        auto lines = server().lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find("did not arrive") != std::string::npos; });
    };
    // Outlasts the 1000 ms deadline, so that late cuts of the earlier slow clients are logged
    // before the count is taken.
    std::this_thread::sleep_for(1500ms);
    auto before = cuts();
    auto http = client();
    http.set_keep_alive(true);
    // Four rounds of 400 ms keep the connection open for at least 1600 ms, beyond the deadline,
    // while each request arrives quickly.
    for (int i = 0; i < 4; ++i) {
        auto reply = http.Get("/health/dependencies");
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->status, 200);
        std::this_thread::sleep_for(400ms);
    }
    EXPECT_EQ(cuts(), before);
}

TEST_F(ConnectionLimitsTest, OnePeerHoldsOnlySoManyConnections)
{
    start({ { "LUMENDESK_API_MAX_CONNECTIONS_PER_PEER", "4" } });
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawClient>(server().port()));
        // The head is left unfinished, so each connection stays occupied without getting an
        // answer.
        ASSERT_TRUE(held.back()->send("GET /health/dependencies HTTP/1.1\r\n"));
    }
    RawClient extra(server().port());
    // Connecting still succeeds; the limit shows only when the server closes the connection
    // afterwards.
    ASSERT_TRUE(extra.connected());
    EXPECT_TRUE(extra.closed_by_server(2s));
    EXPECT_TRUE(server().wait_for_line("too many connections"));
    // The newcomer is turned away and an older connection is not sacrificed for it.
    EXPECT_FALSE(held[0]->closed_by_server(200ms));

    held.clear();
    // The server notices the closed connections as their threads end.
    int status = 0;
    // Slots are freed with some delay, so requests are repeated every 100 ms for up to 3 s. A
    // refused attempt gives no reply and leaves status at 0.
    for (auto until = Clock::now() + 3s; status == 0 && Clock::now() < until; std::this_thread::sleep_for(100ms)) {
        auto http = client();
        if (auto reply = http.Get("/health/dependencies"))
            status = reply->status;
    }
    EXPECT_EQ(status, 200) << "a peer that closed its connections is served again";
}

} // namespace lumendesk::api::testing
