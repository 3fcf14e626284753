/*
 * Exercises the MCP settings and the debug log over HTTP and then looks at the files the server
 * leaves in its data folder, so replies and the state on disk have to agree. StandInTest gives
 * each of these tests a server with an empty home folder, and servers_of() picks one source out of
 * the combined listing. Order matters within a test, since later requests build on what earlier
 * ones saved. The last test calls parse_utc_time() directly and needs no server.
 */
#include "stand_in_fixture.h"

#include "debug_service.h"


namespace lumendesk::api::testing {

namespace {

class McpTest : public StandInTest {};
class DebugTest : public StandInTest {};

// Returns the first entry whose name equals source. With no match it returns a JSON null, whose
// fields read as null, so a comparison in the caller fails instead of throwing.
Json servers_of(const Json& configs, const std::string& source)
{
    for (const Json& config : configs) {
        if (config["name"] == source)
            return config;
    }
    return nullptr;
}

} // namespace

TEST_F(McpTest, AppConfigRoundTripsThroughMcpJson)
{
    Json servers = {
        { "papers", { { "command", "npx" }, { "args", { "-y", "paper-mcp" } }, { "env", { { "TOKEN", "t-1" } } } } },
        { "remote", { { "url", "https://mcp.example.org/sse" }, { "type", "sse" } } },
    };
    auto http = client();
    auto [status, saved] = post_json(http, "/mcp/config", { { "mcpServers", servers } });
    ASSERT_EQ(status, 200) << saved.dump();
    EXPECT_EQ(get_json(http, "/mcp/config").second["data"]["mcpServers"], servers);

    fs::path file = data() / "mcp.json";
    EXPECT_EQ(Json::parse(read_text(file))["mcpServers"], servers);
    // 0600 lets only the owner read or write the file, which matters because env can hold tokens
    // such as t-1 above.
    EXPECT_EQ(file_mode(file), 0600u);

    auto [list_status, listing] = get_json(http, "/mcp/all-configs");
    ASSERT_EQ(listing["success"], true);
    Json app = servers_of(listing["configs"], "app");
    EXPECT_EQ(app["exists"], true);
    EXPECT_EQ(app["path"], file.string());
    EXPECT_EQ(app["servers"], servers);
    // Nothing has been written for this source in the fresh home, so the listing still names it
    // but marks it as absent.
    EXPECT_EQ(servers_of(listing["configs"], "claude")["exists"], false);

    // The entry named broken is a bare number where a server needs an object, so the whole save
    // has to be refused.
    auto [bad_status, bad] = post_json(http, "/mcp/config", { { "mcpServers", { { "broken", 3 } } } });
    EXPECT_EQ(bad_status, 400);
    EXPECT_EQ(get_json(http, "/mcp/config").second["data"]["mcpServers"], servers) << "a refused save changes nothing";
}

TEST_F(McpTest, UnreadableMcpJsonIsReportedAndKeptAsideBeforeARewrite)
{
    // The server is already running at this point, so the requests below show that it reads the
    // file when asked and not just at start-up.
    write_text(data() / "mcp.json", "{ not json");
    auto http = client();
    EXPECT_EQ(get_json(http, "/mcp/config").second["success"], false);
    EXPECT_EQ(get_json(http, "/mcp/all-configs").second["success"], false);

    auto [status, saved] = post_json(http, "/mcp/config", { { "mcpServers", Json::object() } });
    ASSERT_EQ(status, 200);
    // Only the start of the new name is fixed, so the old bytes are looked for by prefix.
    auto kept = file_named_like(data(), "mcp.json.broken-");
    ASSERT_TRUE(kept);
    EXPECT_EQ(read_text(*kept), "{ not json");
}

TEST_F(McpTest, BuiltinServicesKeepTheirSettingsInAPrivateFile)
{
    auto http = client();
    auto [list_status, listing] = get_json(http, "/mcp/all-configs");
    Json builtin = servers_of(listing["configs"], "builtin")["servers"];
    for (const char* id : { "semantic-scholar", "tavily", "web-of-science", "springer-link", "pubmed", "zotero" }) {
        ASSERT_TRUE(builtin.contains(id)) << id;
        EXPECT_EQ(builtin[id]["type"], "builtin");
        EXPECT_TRUE(builtin[id]["toolNames"].is_array());
    }
    EXPECT_EQ(builtin["tavily"]["configured"], false);

    EXPECT_EQ(post_json(http, "/mcp/builtin-config/tavily", { { "apiKey", "tvly-123" } }).first, 200);
    EXPECT_EQ(get_json(http, "/mcp/builtin-config/tavily").second["data"]["apiKey"], "tvly-123");
    listing = get_json(http, "/mcp/all-configs").second;
    EXPECT_EQ(servers_of(listing["configs"], "builtin")["servers"]["tavily"]["configured"], true);
    fs::path settings = data() / "stand-in" / "builtin-mcp.json";
    EXPECT_EQ(file_mode(settings), 0600u);

    // An empty command has to read back as the default, zotero-mcp.
    Json zotero = { { "local", false }, { "command", "" }, { "apiKey", "zk" }, { "libraryId", "1234567" }, { "libraryType", "group" } };
    EXPECT_EQ(post_json(http, "/mcp/builtin-config/zotero", zotero).first, 200);
    Json loaded = get_json(http, "/mcp/builtin-config/zotero").second["data"];
    EXPECT_EQ(loaded["command"], "zotero-mcp");
    EXPECT_EQ(loaded["libraryType"], "group");
    EXPECT_EQ(loaded["installed"], false);
    // Saving the Zotero settings also has to add a server to the app's own configuration, with
    // libraryId passed on as ZOTERO_LIBRARY_ID.
    Json app_servers = get_json(http, "/mcp/config").second["data"]["mcpServers"];
    EXPECT_EQ(app_servers["lumendesk_zotero"]["env"]["ZOTERO_LIBRARY_ID"], "1234567");

    auto [install_status, install] = post_json(http, "/mcp/builtin-config/zotero/install", Json::object());
    EXPECT_EQ(install["success"], false);
    EXPECT_NE(install["error"].get<std::string>().find("zotero-mcp-server"), std::string::npos);
    EXPECT_EQ(get_json(http, "/mcp/builtin-config/unknown").first, 404);
    EXPECT_EQ(post_json(http, "/mcp/builtin-config/pubmed", { { "apiKey", 5 } }).first, 400);
}

TEST_F(DebugTest, RecordsFollowTheSwitchesAndAreExportedAndCleared)
{
    auto http = client();
    fs::path log = data() / "logs" / "api-frontend.log";
    // Posts one record and returns the reply body, whose recorded field tells whether the server
    // kept it.
    auto log_record = [&](const std::string& level, const std::string& message) {
        return post_json(http, "/debug/log", { { "level", level }, { "message", message }, { "data", { { "n", 1 } } } }).second;
    };
    EXPECT_EQ(log_record("info", "page opened")["recorded"], true);
    // No settings have been saved yet, so this shows the defaults: info is kept and debug is
    // dropped.
    EXPECT_EQ(log_record("debug", "hidden detail")["recorded"], false);

    // The switch is on but its expiry lies in the past, so debug records stay off. The next save
    // sets the expiry to null, which means no end. The size limit is 1 << 20 = 1048576 bytes.
    post_json(http, "/debug/settings", { { "debugEnabled", true }, { "debugExpiresAt", "2000-01-01T00:00:00.000Z" }, { "debugMaxBytes", 1 << 20 } });
    EXPECT_EQ(log_record("debug", "expired detail")["recorded"], false);
    post_json(http, "/debug/settings", { { "debugEnabled", true }, { "debugExpiresAt", nullptr }, { "debugMaxBytes", 1 << 20 } });
    EXPECT_EQ(log_record("debug", "shown detail")["recorded"], true);
    std::string text = read_text(log);
    EXPECT_NE(text.find("page opened"), std::string::npos);
    EXPECT_NE(text.find("shown detail"), std::string::npos);
    EXPECT_EQ(text.find("hidden detail"), std::string::npos);
    EXPECT_EQ(file_mode(data() / "stand-in" / "debug-settings.json"), 0600u);

    auto exported = http.Get("/debug/logs/export");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->status, 200);
    EXPECT_TRUE(exported->get_header_value("Content-Disposition").find("lumendesk-diagnostics-") != std::string::npos);
    Json bundle = Json::parse(exported->body);
    EXPECT_EQ(bundle["debugSettings"]["debugEnabled"], true);
    EXPECT_EQ(bundle["logs"]["api-frontend.log"]["lastLines"].back()["message"], "shown detail");

    // This log has to survive the clearing. api-frontend.log is emptied but must stay in place, as
    // file_size() would throw if it were gone.
    write_text(data() / "logs" / "skill-transactions.log", "{\"kept\":true}\n");
    auto [clear_status, cleared] = post_json(http, "/debug/logs/clear", Json::object());
    EXPECT_EQ(cleared["success"], true);
    EXPECT_EQ(fs::file_size(log), 0u);
    EXPECT_EQ(read_text(data() / "logs" / "skill-transactions.log"), "{\"kept\":true}\n");
}

TEST(UtcTime, ParsesIsoTextsAndRefusesOthers)
{
    EXPECT_EQ(parse_utc_time("1970-01-01T00:00:01.5Z"), 1500);
    // 2026-01-01 begins at second 1767225600; 30 days add 2592000 and 08:05:09 adds 29109, which
    // gives 1769846709 seconds, here in milliseconds.
    EXPECT_EQ(parse_utc_time("2026-01-31T08:05:09Z"), 1769846709000LL);
    // Refused in turn: empty text, a blank instead of T, an offset instead of Z, month 13, and a
    // fraction that does not start with a digit.
    for (const char* text : { "", "2026-01-31 08:05:09Z", "2026-01-31T08:05:09+01:00", "2026-13-01T00:00:00Z", "2026-01-31T08:05:09.x1Z" })
        EXPECT_FALSE(parse_utc_time(text)) << text;
}

} // namespace lumendesk::api::testing
