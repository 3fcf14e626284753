/*
 * Pins the JSON line made for a migration event and how such lines reach the log. The first two
 * tests call the line builder with a fixed time, so neither clock nor disk matters; the third
 * appends inside a temporary home and reads the file back. The version is not an argument of the
 * builder, so the golden line has to change together with the value the builder uses.
 */
#include "user_data_migration/migration_event_log.h"
#include "support/temp_home.h"
#include "user_data_migration/migration_fixture.h"

#include <gtest/gtest.h>

using namespace lumendesk;
using lumendesk::testing::fixed_time;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;

namespace fs = std::filesystem;

TEST(MigrationEventLog, LineHasSortedKeysTheRealPlatformAndALineFeed)
{
    // Details built in any order come out sorted, nested objects too.
    Json details = Json::object();
    // zeta comes before alpha here and after it in the expected line, which shows the sorting.
    details["sources"] = Json { { "zeta", Json::array({ "/a" }) }, { "alpha", Json::array() } };
    details["requiresBackup"] = true;
    EXPECT_EQ(migration_event_line("migration.discovered", "20261215-192100", details, fixed_time()),
        "{\"data\":{\"requiresBackup\":true,\"sources\":{\"alpha\":[],\"zeta\":[\"/a\"]}},"
        "\"event\":\"migration.discovered\",\"migration_id\":\"20261215-192100\",\"module\":\"user_data_compat\","
        "\"platform_family\":\"linux\",\"result\":\"ok\",\"timestamp\":\"2026-12-15T19:21:00.250+00:00\","
        "\"version\":\"1.6.16\"}\n");
}

TEST(MigrationEventLog, ResultAndDataFollowTheEvent)
{
    struct Row {
        const char* event;
        std::optional<Json> details;
        const char* data;
        const char* result;
    };
    const Row rows[] = {
        { "migration.failed", Json { { "error", "Failed to copy a to b: x" } }, "{\"error\":\"Failed to copy a to b: x\"}", "error" },
        { "migration.ready", std::nullopt, "null", "ok" },
        { "backup.completed", Json::object(), "{}", "ok" },
    };
    for (const auto& row : rows) {
        auto record = Json::parse(migration_event_line(row.event, "id", row.details, fixed_time()));
        EXPECT_EQ(record["result"], row.result) << row.event;
        // Comparing the dumped text keeps absent details (null) apart from an empty object ({}).
        EXPECT_EQ(record["data"].dump(), row.data) << row.event;
    }
}

TEST(MigrationEventLog, AppendsOneLinePerEventAndNeverCreatesTheFolder)
{
    TempHome home;
    fs::path logs = home.path() / "logs";
    append_migration_event(logs, "migration.started", "id", Json { { "version", "1" } }, [] { return fixed_time(); });
    // With the folder missing the event is dropped quietly, so the caller has to create logs
    // first.
    EXPECT_FALSE(fs::exists(logs));

    fs::create_directories(logs);
    append_migration_event(logs, "migration.started", "id", Json { { "version", "1" } }, [] { return fixed_time(); });
    // Zero extra nanoseconds make a whole second, and the timestamp then has no fraction:
    // 19:21:00+00:00 instead of 19:21:00.250+00:00.
    append_migration_event(logs, "migration.skipped", "old", Json { { "reason", "r" } }, [] { return fixed_time(std::chrono::nanoseconds(0)); });
    std::string text = read_file(logs / "data-migration.jsonl");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("\"timestamp\":\"2026-12-15T19:21:00+00:00\""), std::string::npos);
}
