/*
 * Pins the text form of the migration state, the way it is written to disk and what the reader
 * takes or refuses. One sample state feeds the golden text, the replace test, the error table and
 * the round trip, so a change to it reaches all four. The writer keeps one exact layout while the
 * reader accepts more forms; the last test reads such a form, writes it again and finds the
 * unknown member gone. The tests that touch the disk each use their own temporary home.
 */
#include "user_data_migration/migration_state.h"
#include "common/json_text.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

// All eight members are filled. The map sorts its keys, so sessions is added first here and
// legacy-db is still written first.
MigrationState sample_state()
{
    MigrationState state;
    state.app_version = "1.6.16";
    state.migration_id = "20261215-192100";
    state.status = "failed_recoverable";
    state.discovered_sources["sessions"] = { "/home/u/.lumendesk/sessions" };
    state.discovered_sources["legacy-db"] = { "/c/lumendesk.db", "/c/lumendesk.db-wal" };
    state.completed_backups = { "pre-install-20261215-192100" };
    state.completed_migrations = { "knowledge" };
    state.last_failure = "Failed to copy \"a\\b\" to c: \x01";
    state.last_success_at = "2026-12-01T08:00:00+00:00";
    return state;
}

} // namespace

TEST(MigrationStateFile, GoldenBytes)
{
    // The members keep one fixed order that is not alphabetical (status stands before
    // discovered_sources), with two spaces per level and no line feed at the end.
    EXPECT_EQ(migration_state_text(sample_state()),
        "{\n"
        "  \"app_version\": \"1.6.16\",\n"
        "  \"migration_id\": \"20261215-192100\",\n"
        "  \"status\": \"failed_recoverable\",\n"
        "  \"discovered_sources\": {\n"
        "    \"legacy-db\": [\n"
        "      \"/c/lumendesk.db\",\n"
        "      \"/c/lumendesk.db-wal\"\n"
        "    ],\n"
        "    \"sessions\": [\n"
        "      \"/home/u/.lumendesk/sessions\"\n"
        "    ]\n"
        "  },\n"
        "  \"completed_backups\": [\n"
        "    \"pre-install-20261215-192100\"\n"
        "  ],\n"
        "  \"completed_migrations\": [\n"
        "    \"knowledge\"\n"
        "  ],\n"
        "  \"last_failure\": \"Failed to copy \\\"a\\\\b\\\" to c: \\u0001\",\n"
        "  \"last_success_at\": \"2026-12-01T08:00:00+00:00\"\n"
        "}");
    // An empty state still writes all eight members: absent optionals become null, empty
    // containers {} and [].
    EXPECT_EQ(migration_state_text(MigrationState {}),
        "{\n"
        "  \"app_version\": \"\",\n"
        "  \"migration_id\": \"\",\n"
        "  \"status\": \"\",\n"
        "  \"discovered_sources\": {},\n"
        "  \"completed_backups\": [],\n"
        "  \"completed_migrations\": [],\n"
        "  \"last_failure\": null,\n"
        "  \"last_success_at\": null\n"
        "}");
}

TEST(MigrationStateFile, WriteCreatesFoldersAndReplacesTheWholeFile)
{
    TempHome home;
    fs::path file = home.path() / ".lumendesk/migrations/state.json";
    ASSERT_TRUE(write_migration_state(file, sample_state()).has_value());
    // The second text is shorter than the first, so a leftover tail of the old file would show in
    // the comparison.
    ASSERT_TRUE(write_migration_state(file, MigrationState {}).has_value());
    EXPECT_EQ(read_file(file), migration_state_text(MigrationState {}));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(MigrationStateFile, WriteFailuresNameTheirStep)
{
    TempHome home;
    // A regular file stands where the parent folder must be, so the write ends while creating that
    // folder, and the error names the folder, not state.json.
    write_file(home.path() / "blocked", "a file where the folder goes");
    auto created = write_migration_state(home.path() / "blocked/state.json", MigrationState {});
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().message(), "Failed to create " + (home.path() / "blocked").string() + ": Not a directory");

    fs::path file = home.path() / "migrations/state.json";
    // A folder with content has the target's own name, so the parent is fine and the failure comes
    // from the write step. Just the start of the message is compared, since the rest is the
    // system's reason.
    fs::create_directories(file / "occupied");
    auto written = write_migration_state(file, MigrationState {});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message().rfind("Failed to write state " + file.string() + ": ", 0), 0u)
        << written.error().message();
}

TEST(MigrationStateFile, ReaderErrorTable)
{
    const std::string full = migration_state_text(sample_state());
    // Gives valid JSON that lacks the named members, so the reader fails on the missing field and
    // not on syntax.
    auto without = [&](std::initializer_list<const char*> keys) {
        auto value = Json::parse(full);
        for (const char* key : keys)
            value.erase(key);
        return value.dump();
    };
    struct Row {
        std::optional<std::string> content; // none: no file at all
        std::string prefix;                 // "read" or "parse"
        std::string detail;                 // part of the reader's message; empty: any
    };
    // Bad UTF-8 counts as a read failure; an empty file, a byte order mark and trailing text are
    // parse failures. With two members missing, the message names the one that stands first in the
    // state: status, although completed_migrations is erased first. A repeated status is reported
    // ahead of the missing members of the same text. An array of six values is refused, while one
    // of eight is accepted.
    const Row rows[] = {
        { std::nullopt, "read", "No such file or directory" },
        { "{\"app_version\": \"caf\xE9\"}", "read", "stream did not contain valid UTF-8" },
        { "", "parse", "" },
        { "\xEF\xBB\xBF" + full, "parse", "" },
        { full + "\n}", "parse", "trailing characters" },
        { full + " x", "parse", "trailing characters" },
        { without({ "completed_backups" }), "parse", "missing field `completed_backups`" },
        { without({ "completed_migrations", "status" }), "parse", "missing field `status`" },
        { "{\"status\": \"a\", \"status\": \"b\"}", "parse", "duplicate field `status`" },
        { "{\"app_version\": \"1\", \"migration_id\": \"2\", \"status\": null, \"discovered_sources\": {},"
          " \"completed_backups\": [], \"completed_migrations\": []}",
            "parse", "invalid type" },
        { "{\"app_version\": \"1\", \"migration_id\": \"2\", \"status\": \"s\", \"discovered_sources\": {\"a\": [1]},"
          " \"completed_backups\": [], \"completed_migrations\": []}",
            "parse", "invalid type" },
        { "[\"1\", \"2\", \"ready\", {}, [], []]", "parse", "struct MigrationState" },
        { "\"just a string\"", "parse", "struct MigrationState" },
        { "42", "parse", "struct MigrationState" },
    };
    TempHome home;
    fs::path file = home.path() / "state.json";
    for (const auto& row : rows) {
        std::error_code ec;
        // Clears the previous row's file, so a row without content meets a missing file.
        fs::remove(file, ec);
        if (row.content)
            write_file(file, *row.content);
        auto read = read_migration_state(file);
        std::string label = row.content.value_or("<no file>");
        ASSERT_FALSE(read.has_value()) << label;
        std::string message = read.error().message();
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(message.rfind("Failed to " + row.prefix + " state " + file.string() + ": ", 0), 0u) << message;
        // An empty detail is found in any message, which leaves the wording open for those rows.
        EXPECT_NE(message.find(row.detail), std::string::npos) << message;
        EXPECT_EQ(message.find("caf"), std::string::npos) << "input text echoed: " << message;
    }
}

TEST(MigrationStateFile, ReaderAcceptsTheLenientForms)
{
    TempHome home;
    fs::path file = home.path() / "state.json";
    auto read_text = [&](const std::string& text) {
        write_file(file, text);
        auto read = read_migration_state(file);
        EXPECT_TRUE(read.has_value()) << text << ": " << (read ? "" : read.error().message());
        // A failed read is already reported above; the default state lets the other checks run
        // without touching a missing value.
        return read ? *read : MigrationState {};
    };

    // What the writer wrote reads back the same, round after round.
    EXPECT_EQ(read_text(migration_state_text(sample_state())), sample_state());

    // Any member order, unknown members skipped, null and missing optional
    // fields both absent, a repeated source key keeps its later list.
    auto state = read_text(" \r\n\t{\"completed_migrations\": [], \"extra\": {\"deep\": [1, null]}, \"completed_backups\": [],"
                           " \"discovered_sources\": {\"a\": [\"1\"], \"a\": [\"2\"]}, \"status\": \"ready\","
                           " \"migration_id\": \"m\", \"app_version\": \"v\", \"last_failure\": null}\n");
    // The later list replaces the earlier one and is not joined to it.
    EXPECT_EQ(state.discovered_sources, (std::map<std::string, std::vector<std::string>> { { "a", { "2" } } }));
    EXPECT_EQ(state.status, "ready");
    EXPECT_FALSE(state.last_failure.has_value());
    EXPECT_FALSE(state.last_success_at.has_value());
    ASSERT_TRUE(write_migration_state(file, state).has_value());
    // Unknown members are lost at the next write, because the state has no place for them.
    EXPECT_EQ(read_file(file).find("extra"), std::string::npos);

    // The array form holds the eight values in declared order.
    state = read_text("[\"v\", \"m\", \"ready\", {}, [\"b\"], [], null, \"2026-01-01T00:00:00+00:00\"]");
    EXPECT_EQ(state.completed_backups, (std::vector<std::string> { "b" }));
    EXPECT_EQ(state.last_success_at, "2026-01-01T00:00:00+00:00");
}
