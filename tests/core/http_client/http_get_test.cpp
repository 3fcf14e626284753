/*
 * Runs http_get against real loopback servers and checks how it reports success, refusal,
 * redirects, stalls, size limits and TLS failure. Results have two layers: the outer one fails
 * when no usable final response arrived, while the inner body fails when a response head came but
 * its transfer was cut short. Most tests build their own Server, so ports and counters are not
 * shared between them. Handlers run on the server's threads while the test thread blocks in
 * http_get, and those that hold a response open wait on the server's stop signal so that teardown
 * can join.
 */
#include "http_client/http_get.h"

#include "http_client/download_routes.h"
#include "http_client/self_signed_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

using namespace lumendesk;
using namespace lumendesk::testing;
using namespace std::chrono_literals;

namespace {

constexpr char BINARY_START[] = "PK\x03\x04\0\xff binary\r\n";
// The explicit length keeps the embedded NUL, where a plain C string conversion would stop after
// four bytes; sizeof - 1 drops only the terminator. The total is 15 + 70000 = 70015 bytes, well
// under the 256 KiB limit of quick_download_limits().
const std::string BINARY_BODY = std::string(BINARY_START, sizeof(BINARY_START) - 1) + std::string(70000, 'z');

// The download routes (the redirects end at /ok) and /ok, /endless-404,
// /stall-head.
struct Server {
    LoopbackHttpServer server;
    // Atomic because handler threads add to it while the test thread reads it.
    std::atomic<size_t> refused_bytes_served { 0 };

    Server()
    {
        auto& routes = server.routes();
        routes.Get("/ok", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(BINARY_BODY, "application/zip");
        });
        routes.Get("/endless-404", [this](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                std::string part(65536, 'x');
                if (!sink.write(part.data(), part.size()))
                    return false;
                // Counted only after a successful write, so this is what the server handed over,
                // including bytes still in socket buffers that the client never read.
                refused_bytes_served += part.size();
                // Ends the response after 1024 parts of 64 KiB, 64 MiB in total, so a client that
                // drains the body fails the test instead of hanging it.
                return refused_bytes_served < (size_t(64) << 20);
            });
        });
        routes.Get("/stall-head", [this](const httplib::Request&, httplib::Response& response) {
            // Far longer than the 1 second stall limit, so the client has to give up first;
            // stopping the server ends the wait early.
            server.wait_until_stopped(20s);
            response.set_content("late", "text/plain");
        });
        routes.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html>Moved to <a href=\"/ok\">/ok</a></html>", "text/html");
            response.set_redirect("/ok", 301);
        });
        // All routes must be registered before start(), which begins serving them.
        add_download_routes(server, "/ok");
        server.start();
    }
};

TEST(HttpGet, SuccessfulResponseGivesTheBodyByteForByte)
{
    Server at;
    auto response = http_get(at.server.url("/ok"), quick_download_limits());
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, 200);
    ASSERT_TRUE(response->body);
    EXPECT_EQ(*response->body, BINARY_BODY);
}

TEST(HttpGet, RefusedStatusIsAnsweredWithoutItsBody)
{
    Server at;
    for (long status : { 401L, 403L, 404L, 500L, 304L }) {
        auto response = http_get(at.server.url("/status/" + std::to_string(status)), quick_download_limits());
        ASSERT_TRUE(response) << status << ": " << response.error().message();
        EXPECT_EQ(response->status, status);
        // A refused status still yields a body that is present but empty, unlike a broken
        // transfer, where the body holds an error.
        ASSERT_TRUE(response->body);
        EXPECT_EQ(*response->body, "") << status;
    }

    auto started = std::chrono::steady_clock::now();
    auto endless = http_get(at.server.url("/endless-404"), quick_download_limits());
    ASSERT_TRUE(endless) << endless.error().message();
    EXPECT_EQ(endless->status, 404);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The 8 MiB allowance leaves room for data buffered in flight, yet stays far below the 64 MiB
    // at which the route stops by itself.
    EXPECT_LT(at.refused_bytes_served.load(), size_t(8) << 20); // stopped, not drained
}

TEST(HttpGet, FollowsTenRedirectsButNotEleven)
{
    Server at;
    // /hop/10 leads to /hop/9 and so on down to /hop/1, which points to /ok: ten redirects, eleven
    // requests.
    auto ten = http_get(at.server.url("/hop/10"), quick_download_limits());
    ASSERT_TRUE(ten) << ten.error().message();
    EXPECT_EQ(ten->status, 200);
    EXPECT_EQ(ten->body.value(), BINARY_BODY);

    // Servers often describe a redirect in a body of its own.
    auto moved = http_get(at.server.url("/moved"), quick_download_limits());
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(moved->status, 200);
    EXPECT_EQ(moved->body.value(), BINARY_BODY);

    auto eleven = http_get(at.server.url("/hop/11"), quick_download_limits());
    ASSERT_FALSE(eleven);
    EXPECT_NE(eleven.error().message().find("redirects"), std::string::npos) << eleven.error().message();
}

TEST(HttpGet, OnlyHttpAndHttpsAreRequestedAlsoOnRedirects)
{
    Server at;
    const std::string targets[] = { "ftp://127.0.0.1/skill.zip", "file:///etc/passwd", "gopher://127.0.0.1/x" };
    for (const auto& target : targets) {
        auto redirected = http_get(at.server.url("/to?u=" + target), quick_download_limits());
        EXPECT_FALSE(redirected) << target;
        auto direct = http_get(target, quick_download_limits());
        ASSERT_FALSE(direct) << target;
        // rfind with position 0 matches only at the start, so this is a prefix check.
        EXPECT_EQ(direct.error().message().rfind("URL scheme is not allowed", 0), 0u) << direct.error().message();
    }
    for (const char* bad : { "", "127.0.0.1/ok", "http://", "not a url" })
        EXPECT_FALSE(http_get(bad, quick_download_limits())) << bad;
}

TEST(HttpGet, StalledPeerIsStoppedByTheTimeOut)
{
    Server at;
    auto started = std::chrono::steady_clock::now();
    // No head ever arrives here, so the outer result fails; /stall below sends its head first, so
    // status 200 survives and only the body fails.
    auto head = http_get(at.server.url("/stall-head"), quick_download_limits());
    EXPECT_FALSE(head);

    auto body = http_get(at.server.url("/stall"), quick_download_limits());
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_EQ(body->status, 200);
    EXPECT_FALSE(body->body);
    // Covers both requests together; waiting for either handler to finish its 20 second hold would
    // exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(HttpGet, ATricklingPeerIsCutByTheAverageRateOrTheDeadline)
{
    Server at;
    HttpGetLimits rate = quick_download_limits();
    HttpGetLimits deadline = quick_download_limits();
    deadline.total_time = 2s;
    // Zero keeps the rate rule from cutting the download first. The route sends about 20 bytes a
    // second, which the other row's 1024 minimum rejects after the 1 second grace, before its 3
    // second deadline.
    deadline.min_average_bytes_per_second = 0;
    struct Row {
        // A reference, so the limits above must outlive the rows.
        const HttpGetLimits& limits;
        std::string failure;
        std::chrono::milliseconds at_least;
    };
    const Row rows[] = {
        { rate, "the download averaged less than 1024 bytes a second over its first 1 second", 1s },
        { deadline, "the download did not finish within 2 seconds", 2s },
    };
    for (const Row& row : rows) {
        auto started = std::chrono::steady_clock::now();
        auto response = http_get(at.server.url("/trickle"), row.limits);
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(response) << response.error().message();
        ASSERT_FALSE(response->body) << row.failure;
        EXPECT_EQ(response->body.error().message(), row.failure);
        // The lower bound shows the transfer was not cut before its limit was due; the upper one
        // allows 2 seconds of slack.
        EXPECT_GE(took, row.at_least) << row.failure;
        EXPECT_LT(took, row.at_least + 2s) << row.failure;
    }
}

TEST(HttpGet, BodyOverTheLimitIsStoppedWhileReading)
{
    Server at;
    auto response = http_get(at.server.url("/big"), quick_download_limits());
    ASSERT_TRUE(response) << response.error().message();
    // The 1 MiB body is four times the 256 KiB limit, and the failure lands in the body because
    // the head was already received.
    ASSERT_FALSE(response->body);
    EXPECT_NE(response->body.error().message().find("larger than the limit"), std::string::npos);
}

TEST(HttpGet, UnreachablePortFailsBeforeAResponse)
{
    LoopbackHttpServer closed;
    // Starting and then stopping the server yields a real port number that no longer has a
    // listener.
    closed.start();
    std::string url = closed.url("/ok");
    closed.stop();
    auto response = http_get(url, quick_download_limits());
    EXPECT_FALSE(response);
}

TEST(HttpGet, SelfSignedCertificateIsRefused)
{
    LoopbackHttpServer server(make_self_signed_https_server());
    server.routes().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secret", "application/zip");
    });
    // The scheme only changes the prefix that url() builds; TLS comes from the server object
    // passed in above.
    server.start("https");
    auto response = http_get(server.url("/ok"), quick_download_limits());
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().message().find("certificate"), std::string::npos) << response.error().message();
}

TEST(HttpGet, StatusTextCarriesTheStandardReasonPhrase)
{
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(403), "403 Forbidden");
    EXPECT_EQ(http_status_text(401), "401 Unauthorized");
    // A code without a standard phrase keeps its number and gets a placeholder text.
    EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

} // namespace
