/*
 * Checks which requests the server accepts and what it records about them. The plain tests call
 * is_loopback_host(), is_allowed_origin() and the password functions directly on tables of cases.
 * The RequestGuardTest cases send real requests with chosen Host and Origin headers and look at
 * the status, the CORS headers, the effects on disk and the journal. Where a test needs other
 * environment values it calls start() again, which replaces the server from SetUp() but keeps the
 * home folder.
 */
#include "stand_in_fixture.h"

#include "request_guard.h"
#include "request_journal.h"
#include "secrets.h"

#include <sstream>

namespace lumendesk::api::testing {

namespace {

class RequestGuardTest : public StandInTest {};

} // namespace

TEST(LoopbackHost, OnlyNamesOfThisMachinePass)
{
    const std::pair<const char*, bool> cases[] = {
        { "localhost", true }, { "localhost:2620", true }, { "LOCALHOST.:2620", true }, { "127.0.0.1:2620", true },
        { "127.1.2.3", true }, { "[::1]:2620", true }, { "[::1]", true },
        { "", false }, { "evil.example", false }, { "localhost.evil.example", false }, { "127.0.0.1.evil.example", false },
        { "10.0.0.1:2620", false }, { "[::2]:2620", false }, { "localhost:26x0", false }, { "127.0.0.1:", false },
    };
    for (auto [host, expected] : cases)
        EXPECT_EQ(is_loopback_host(host), expected) << host;
}

TEST_F(RequestGuardTest, ForeignHostAndOriginAreRefusedAndOurOriginsGetCors)
{
    auto http = client();
    auto rebinding = http.Get("/health/dependencies", { { "Host", "evil.example" } });
    ASSERT_TRUE(rebinding);
    EXPECT_EQ(rebinding->status, 403);

    // The body is one this route accepts, so the Origin header is the reason for the 403.
    auto foreign = http.Post("/mcp/config", { { "Origin", "https://evil.example" } }, "{\"mcpServers\":{}}", "application/json");
    EXPECT_EQ(foreign->status, 403);
    EXPECT_FALSE(fs::exists(data() / "mcp.json")) << "a refused request has no effect";

    for (std::string origin : { "lumendesk://localhost" }) {
        // A browser sends such a preflight before a JSON POST from another origin. Unless the
        // reply allows the origin and the requested header, the real request is not sent.
        auto preflight = http.Options("/agent/plan", { { "Origin", origin },
                                                       { "Access-Control-Request-Method", "POST" },
                                                       { "Access-Control-Request-Headers", "content-type" } });
        ASSERT_TRUE(preflight);
        EXPECT_EQ(preflight->status, 204) << origin;
        EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), origin);
        EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);
        EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "content-type");
    }
    auto refused = http.Options("/agent/plan", { { "Origin", "https://evil.example" }, { "Access-Control-Request-Method", "POST" } });
    EXPECT_EQ(refused->status, 403);
    EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));

    auto simple = http.Get("/health/dependencies", { { "Origin", "lumendesk://localhost" } });
    EXPECT_EQ(simple->status, 200);
    EXPECT_EQ(simple->get_header_value("Access-Control-Allow-Origin"), "lumendesk://localhost");

    auto unknown = http.Get("/no/such/path");
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(Json::parse(unknown->body)["success"], false);
    // The log line travels through a pipe and a reader thread and can arrive after the reply,
    // hence the wait.
    EXPECT_TRUE(server().wait_for_line("[API] GET /no/such/path 404"));
}

TEST(AllowedOrigin, DevelopmentServerOriginsOnlyInADevelopmentRun)
{
    const std::vector<std::string> extra = { "http://127.0.0.1:43117" };
    // production and development hold the expected result of is_allowed_origin() with its last
    // argument false and true.
    struct Case {
        const char* origin;
        bool production;
        bool development;
    };
    // Origins have to match exactly: a closing slash, another port, https or [::1] is enough to
    // fail in both modes. The port 5173 origins pass only in development, while the one from extra
    // passes in either mode.
    const Case cases[] = {
        { "lumendesk://localhost", true, true },
        { "http://localhost:5173", false, true },
        { "http://127.0.0.1:5173", false, true },
        { "http://127.0.0.1:43117", true, true },
        { "http://localhost:5174", false, false },
        { "http://localhost:5173/", false, false },
        { "https://localhost:5173", false, false },
        { "http://[::1]:5173", false, false },
        { "null", false, false },
        { "", false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_allowed_origin(c.origin, extra, false), c.production) << c.origin << " outside development";
        EXPECT_EQ(is_allowed_origin(c.origin, extra, true), c.development) << c.origin << " in development";
    }
}

TEST_F(RequestGuardTest, DevelopmentOriginsReadFilesOnlyUnderNodeEnvDevelopment)
{
    fs::path file = home() / "notes.txt";
    write_text(file, "private notes");
    const std::pair<const char*, int> runs[] = { { "production", 403 }, { "", 403 }, { "test", 403 }, { "development", 200 } };
    for (auto [node_env, status] : runs) {
        // Overrides the production value that StandInProcess::start() sets, so each round runs a
        // new server against the same notes.txt.
        start({ { "NODE_ENV", node_env } });
        auto http = client();
        auto read = http.Post("/files/read", { { "Origin", "http://localhost:5173" } }, Json { { "path", file.string() } }.dump(),
                              "application/json");
        ASSERT_TRUE(read) << node_env;
        EXPECT_EQ(read->status, status) << "NODE_ENV=" << node_env;
        EXPECT_EQ(read->has_header("Access-Control-Allow-Origin"), status == 200) << node_env;
        EXPECT_EQ(read->body.find("private notes") != std::string::npos, status == 200) << node_env;
    }
}

TEST_F(RequestGuardTest, JournalRecordsEveryRequestWithSecretsRedacted)
{
    fs::path journal = home() / "journal.jsonl";
    start({ { "LUMENDESK_API_JOURNAL", journal.string() } });
    auto http = client();
    post_json(http, "/ny-orvane/auth/login", { { "login_type", "account_password" }, { "account", "ann" }, { "password", "hunter22" } });
    post_stream(http, "/agent/plan", { { "prompt", "计划" }, { "modelConfig", { { "apiKey", "sk-live" }, { "model", "m" } } } });
    http.Options("/agent/plan", { { "Origin", "lumendesk://localhost" }, { "Access-Control-Request-Method", "POST" } });
    http.Get("/health/dependencies?probe=1");

    std::vector<Json> entries;
    std::istringstream lines(read_text(journal));
    for (std::string line; std::getline(lines, line);)
        entries.push_back(Json::parse(line));
    // The OPTIONS request counts too, so four requests make four lines. The file is read while the
    // server still runs, so an entry has to be written by the time its reply is complete.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]["path"], "/ny-orvane/auth/login");
    EXPECT_EQ(entries[0]["body"]["account"], "ann");
    EXPECT_EQ(entries[0]["body"]["password"], "[redacted]");
    EXPECT_EQ(entries[1]["body"]["prompt"], "计划");
    EXPECT_EQ(entries[1]["body"]["modelConfig"]["apiKey"], "[redacted]");
    EXPECT_EQ(entries[1]["body"]["modelConfig"]["model"], "m");
    EXPECT_EQ(entries[2]["method"], "OPTIONS");
    EXPECT_EQ(entries[3]["query"]["probe"], "1");
    // Searches the raw text as well, in case the password turns up outside the field checked
    // above.
    EXPECT_EQ(read_text(journal).find("hunter22"), std::string::npos);
}

TEST(PasswordHash, IsSaltedAndVerifiesOnlyTheSamePassword)
{
    std::string first = hash_password("open sesame");
    std::string second = hash_password("open sesame");
    // Equal passwords must give different texts, so verify_password() cannot simply hash again and
    // compare; it depends on what the stored text carries.
    EXPECT_NE(first, second);
    EXPECT_TRUE(verify_password("open sesame", first));
    EXPECT_FALSE(verify_password("open sesame!", first));
    // Malformed records must not match. The second one equals the password itself, which shows
    // that plain text is not accepted as a stored hash.
    for (const char* stored : { "", "open sesame", "pbkdf2_sha256$0$00$00", "pbkdf2_sha256$1$zz$00", "md5$1$00$00" })
        EXPECT_FALSE(verify_password("open sesame", stored)) << stored;
}

} // namespace lumendesk::api::testing
