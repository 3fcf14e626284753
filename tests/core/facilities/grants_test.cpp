/*
 * Checks which commands a page may call and what the host answers when it may not. The first test
 * queries a GrantTable directly for its keys and the scopes attached to them. The other two go
 * through a FacilityHost: one varies key, window and page address to provoke refusals, the other
 * calls granted keys that have nothing behind them here.
 */
#include "facilities/facility_host.h"
#include "facility_calls.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

using namespace lumendesk;
using lumendesk::testing::error_text;
using lumendesk::testing::invoke_and_wait;
using lumendesk::testing::TempHome;

TEST(GrantTable, HoldsTheGrantedKeysWithTheirScopes)
{
    // The four hosts become the allow list of plugin:http|fetch, checked below.
    auto table = GrantTable::standard({ "release.example", "www.example", "api.example", "example.net" });
    EXPECT_EQ(table.size(), 134u);
    for (const char* key : { "plugin:sql|select", "plugin:fs|read_text_file", "plugin:fs|copy_picked_file", "plugin:fs|scope-app-recursive",
                             "plugin:app|layer_version", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:window|theme" })
        EXPECT_TRUE(table.contains(key)) << key;
    // Keys match exactly, including case: plugin:SQL|select is absent although plugin:sql|select
    // is granted.
    for (const char* key : { "plugin:fs|size", "plugin:opener|open_path", "plugin:SQL|select", "plugin:window|set_size", "plugin:secrets|get" })
        EXPECT_FALSE(table.contains(key)) << key;

    auto fetch = table.check("plugin:http|fetch", lumendesk::testing::own_page());
    ASSERT_TRUE(fetch.has_value());
    // A null scope pointer means that no scope of that kind applies, so it is tested before use.
    // Fetch carries only a scope of its own, while read_file carries only the global one.
    ASSERT_NE(fetch->command_scope, nullptr);
    EXPECT_EQ(fetch->command_scope->allow.size(), 4u);
    // Index 3 is the fourth host, example.net, turned into a pattern for its subdomains.
    EXPECT_EQ(fetch->command_scope->allow[3]["url"], "https://*.example.net/*");
    EXPECT_EQ(fetch->global_scope, nullptr);

    auto read = table.check("plugin:fs|read_file", lumendesk::testing::own_page());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->command_scope, nullptr);
    ASSERT_NE(read->global_scope, nullptr);
    EXPECT_EQ(read->global_scope->allow.size(), 20u);

    auto execute = table.check("plugin:shell|execute", lumendesk::testing::own_page());
    ASSERT_TRUE(execute.has_value());
    ASSERT_NE(execute->command_scope, nullptr);
    EXPECT_EQ(execute->command_scope->allow[1]["name"], "claude-code");
}

TEST(GrantCheck, RefusesUnknownKeysOtherWindowsAndOtherOrigins)
{
    TempHome home;
    PlatformServices services;
    auto host = make_facility_host(services);
    struct Case {
        const char* key;
        const char* window;
        const char* page;
    };
    // The first three rows fail on the key alone, with window and page in order. The
    // plugin:app|name rows use a granted key and fail on the window or the page: an empty value,
    // another scheme or port, a blob address, or a host that merely begins with localhost.
    const Case refused[] = {
        { "plugin:fs|size", "main", "lumendesk://localhost/index.html" },
        { "plugin:opener|open_path", "main", "lumendesk://localhost/setup" },
        { "plugin:path|Join", "main", "lumendesk://localhost/" },
        { "plugin:app|name", "settings", "lumendesk://localhost/index.html" },
        { "plugin:app|name", "", "lumendesk://localhost/index.html" },
        { "plugin:app|name", "main", "http://127.0.0.1:5173/" },
        { "plugin:app|name", "main", "http://localhost:1420/" },
        { "plugin:app|name", "main", "lumendesk://localhost.attacker.example/" },
        { "plugin:app|name", "main", "blob:lumendesk://localhost/5f0c" },
        { "plugin:app|name", "main", "" },
        { "plugin:secrets|get", "main", "http://127.0.0.1:5173/" },
        { "plugin:secrets|get", "other", "lumendesk://localhost/" },
        { "plugin:secrets|list", "main", "lumendesk://localhost/" },
        { "greet", "main", "lumendesk://localhost/" },
    };
    for (const auto& row : refused) {
        auto result = invoke_and_wait(*host, row.key, Json { { "name", "x" } }, { row.window, row.page });
        // The text is the same whichever check failed, so a caller learns only that the key was
        // refused.
        EXPECT_EQ(error_text(result), std::string("Command ") + row.key + " not allowed by ACL") << row.key << " from " << row.window << " at " << row.page;
    }

    // The same key succeeds with the default caller, which shows that the rows above were refused
    // for their window or page and not for the key.
    auto name = invoke_and_wait(*host, "plugin:app|name");
    ASSERT_TRUE(name.has_value()) << error_text(name);
    EXPECT_EQ(*name, "Lumendesk");
    EXPECT_EQ(*invoke_and_wait(*host, "plugin:app|version"), "1.6.16");
    EXPECT_EQ(*invoke_and_wait(*host, "plugin:app|identifier"), "com.quorvanta.lumendesk");
}

TEST(GrantCheck, AdmittedKeysWithoutAPlatformFacilityAnswerNotSupported)
{
    TempHome home;
    PlatformServices services;
    auto host = make_facility_host(services);
    // These keys pass the grant check, so the answer must differ from the ACL refusal. Default
    // PlatformServices are enough for other fs commands, yet plugin:fs|watch belongs in this
    // group.
    for (const char* key : { "plugin:menu|new", "plugin:tray|new", "plugin:event|listen", "plugin:fs|watch",
                             "plugin:window|title", "plugin:dialog|open", "plugin:window|cursor_position" }) {
        auto result = invoke_and_wait(*host, key);
        EXPECT_EQ(error_text(result), std::string(key) + ": not supported on this platform");
    }
}
