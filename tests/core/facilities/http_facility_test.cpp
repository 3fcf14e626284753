/*
 * Tests HttpFacility against a real HTTP server on the loopback address, without a FacilityHost in
 * between. A request takes several calls: fetch checks the address and returns a rid, fetch_send
 * returns the response head with a second rid, and fetch_read_body hands out the body until it
 * answers null. The fixture's scope admits just the server's /allowed/ paths, so redirects can be
 * followed inside it or caught on the way out. Cancelling and timing out rely on a page that
 * answers late.
 */
#include "common/base64.h"
#include "facilities/http_facility.h"
#include "facilities/resource_table.h"
#include "facility_calls.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lumendesk;
using lumendesk::testing::call_and_wait;
using lumendesk::testing::error_text;

namespace {

// A loopback server on a free port, answering with redirects and bodies.
class LoopbackServer {
public:
    LoopbackServer()
    {
        // This hop is relative and the next one absolute, so following the chain to the end covers
        // both forms of redirect.
        m_server.Get("/allowed/start", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/allowed/next", 302);
        });
        m_server.Get("/allowed/next", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(base() + "/allowed/final", 301);
        });
        m_server.Get("/allowed/final", [](const httplib::Request& request, httplib::Response& response) {
            // Echoes the credentials it received, so a test can see whether they survived the
            // redirects.
            response.set_header("X-Seen-Authorization", request.get_header_value("Authorization"));
            response.set_content("final body", "text/plain");
        });
        m_server.Get("/allowed/escape", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/outside/secret", 302);
        });
        m_server.Get("/outside/secret", [this](const httplib::Request&, httplib::Response& response) {
            // Counts arrivals, because the error text alone would not prove that the request was
            // never sent.
            ++outside_hits;
            response.set_content("secret", "text/plain");
        });
        m_server.Get("/allowed/loop", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/allowed/loop", 302);
        });
        // A 303 asks for the next request to be a GET. The target reports method and body size, so
        // "GET 0" means that both the POST and its body were dropped.
        m_server.Post("/allowed/see-other", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/allowed/method", 303);
        });
        m_server.Get("/allowed/method", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.method + " " + std::to_string(request.body.size()), "text/plain");
        });
        m_server.Get("/allowed/stream", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                // The offset picks the letter: 0 gives 'a', 65536 gives 'b', 131072 gives 'c', and
                // at 196608 the stream ends.
                if (offset >= 3 * 65536) {
                    sink.done();
                    return true;
                }
                std::string part(65536, static_cast<char>('a' + offset / 65536));
                return sink.write(part.data(), part.size());
            });
        });
        m_server.Get("/allowed/slow", [](const httplib::Request&, httplib::Response& response) {
            // Must stay well above the 200 ms timeout used below, and long enough for a cancel to
            // arrive while the request is pending.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            response.set_content("late", "text/plain");
        });
        // Binding happens before the thread starts, so the port is known once the constructor
        // returns. Handlers that call base() read it only when a request comes in.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LoopbackServer()
    {
        // Stopping makes the listening call return; without it the join would wait forever, and a
        // thread that is not joined ends the process when destroyed.
        m_server.stop();
        m_thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Atomic because the server's threads write it while the test thread reads it.
    std::atomic<int> outside_hits { 0 };

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

class HttpFacilityTest : public ::testing::Test {
protected:
    HttpFacilityTest()
    {
        // The port changes from run to run, so the pattern can only be built once the server is
        // bound.
        scope.allow.push_back(Json { { "url", server.base() + "/allowed/*" } });
    }

    Result<OrderedJson> call(const std::string& command, const Json& args)
    {
        return call_and_wait(http, "plugin:http|" + command, args, &scope);
    }

    // fetch and send; the head of the response.
    Result<OrderedJson> fetch(const Json& request)
    {
        auto rid = call("fetch", request);
        // A refused address has no rid to send, so its error goes straight back to the test.
        if (!rid)
            return rid;
        return call("fetch_send", Json { { "rid", *rid } });
    }

    std::string read_all(const OrderedJson& rid)
    {
        std::string body;
        while (true) {
            auto part = call("fetch_read_body", Json { { "rid", rid } });
            // Null marks the end of the body. An error ends the loop too, and then shows up as a
            // short body in the caller's comparison.
            if (!part || part->is_null())
                break;
            // Each part is encoded separately, so it is decoded before being appended.
            body += *base64_decode(part->get<std::string>());
        }
        return body;
    }

    // The server comes first because the scope is built from its address, and resources precedes
    // http, which is constructed with it.
    LoopbackServer server;
    ScopeSet scope;
    ResourceTable resources;
    HttpFacility http { resources };
};

} // namespace

TEST_F(HttpFacilityTest, FollowsRedirectHopsInsideTheScope)
{
    // Json::array keeps the header a list of name and value pairs; plain braces around two strings
    // would turn it into an object.
    auto head = fetch(Json { { "url", server.base() + "/allowed/start" }, { "headers", Json::array({ Json::array({ "Authorization", "Bearer t" }) }) } });
    ASSERT_TRUE(head.has_value()) << error_text(head);
    EXPECT_EQ((*head)["status"], 200);
    EXPECT_EQ((*head)["url"], server.base() + "/allowed/final");
    bool saw_type = false;
    for (const auto& header : (*head)["headers"]) {
        if (header[0] == "Content-Type")
            saw_type = header[1] == "text/plain";
        if (header[0] == "X-Seen-Authorization") {
            EXPECT_EQ(header[1], "Bearer t") << "same origin keeps the credentials";
        }
    }
    EXPECT_TRUE(saw_type);
    EXPECT_EQ(read_all((*head)["rid"]), "final body");

    auto after_post = fetch(Json { { "url", server.base() + "/allowed/see-other" }, { "method", "POST" }, { "body", base64_encode("form") } });
    ASSERT_TRUE(after_post.has_value()) << error_text(after_post);
    EXPECT_EQ(read_all((*after_post)["rid"]), "GET 0");
}

TEST_F(HttpFacilityTest, RefusesAddressesAndHopsOutsideTheScope)
{
    // The first address is in scope and only the redirect leaves it, so each hop has to be
    // checked, not just the address asked for.
    auto escape = fetch(Json { { "url", server.base() + "/allowed/escape" } });
    EXPECT_EQ(error_text(escape), "url not allowed on the configured scope: " + server.base() + "/outside/secret");
    EXPECT_EQ(server.outside_hits, 0);

    EXPECT_EQ(error_text(call("fetch", Json { { "url", server.base() + "/outside/secret" } })),
        "url not allowed on the configured scope: " + server.base() + "/outside/secret");
    std::string https_form = "https" + server.base().substr(4) + "/allowed/final";
    ScopeSet https_only;
    https_only.allow.push_back(Json { { "url", https_form.substr(0, https_form.find("/allowed")) + "/allowed/*" } });
    EXPECT_EQ(error_text(call_and_wait(http, "plugin:http|fetch", Json { { "url", server.base() + "/allowed/final" } }, &https_only)),
        "url not allowed on the configured scope: " + server.base() + "/allowed/final");

    // The page redirects to itself forever, so only the limit can end this.
    auto loop = fetch(Json { { "url", server.base() + "/allowed/loop" }, { "maxRedirects", 3 } });
    ASSERT_TRUE(loop.has_value()) << error_text(loop);
    EXPECT_EQ((*loop)["status"], 302) << "past the redirect limit the redirect itself is the answer";
}

TEST_F(HttpFacilityTest, StreamsTheBodyInPartsAndStopsOnCancel)
{
    auto head = fetch(Json { { "url", server.base() + "/allowed/stream" } });
    ASSERT_TRUE(head.has_value()) << error_text(head);
    std::string body = read_all((*head)["rid"]);
    EXPECT_EQ(body, std::string(65536, 'a') + std::string(65536, 'b') + std::string(65536, 'c'));

    auto rid = call("fetch", Json { { "url", server.base() + "/allowed/slow" } });
    ASSERT_TRUE(rid.has_value());
    auto promise = std::make_shared<std::promise<Result<OrderedJson>>>();
    auto sent = promise->get_future();
    // Calls the facility directly because the helper would block until the reply, and the cancel
    // has to be sent while this request is open. The reply holds its own share of the promise,
    // which stays valid even if an assertion leaves the test early.
    http.call(FacilityCall { "plugin:http|fetch_send", "fetch_send", Json { { "rid", *rid } }, &scope, nullptr, lumendesk::testing::own_page(), nullptr },
        Reply([promise](Result<OrderedJson> result) { promise->set_value(std::move(result)); }));
    ASSERT_TRUE(call("fetch_cancel", Json { { "rid", *rid } }).has_value());
    // The limit turns a lost reply into a failure instead of a hang. The slow page would also
    // answer within 5 seconds, so it is the error text that proves the cancel worked.
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(error_text(sent.get()), "request cancelled");
}

TEST_F(HttpFacilityTest, GivesUpWaitingForHeadersAfterTheTimeout)
{
    // The page sleeps 1500 ms before answering, so 200 ms runs out while still waiting for the
    // headers.
    auto head = fetch(Json { { "url", server.base() + "/allowed/slow" }, { "timeoutMs", 200 } });
    EXPECT_EQ(error_text(head), "request timed out: no response from " + server.base() + "/allowed/slow");
}
