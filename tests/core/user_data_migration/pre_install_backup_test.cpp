/*
 * Checks the copy of existing user data taken before a migration, down to the bytes of its
 * manifest. The fixture calls the backup with a fixed version, id and clock; the tests supply
 * labelled source paths, then look at the folder, the returned entries and the answer of
 * read_finished_backup. The manifest marks a finished backup: a failed copy leaves the folder
 * without one, and the reader then refuses it. Folder names come from local time, so the fixture
 * pins the zone to UTC.
 */
#include "user_data_migration/pre_install_backup.h"
#include "support/temp_home.h"
#include "user_data_migration/migration_fixture.h"

#include <gtest/gtest.h>

using namespace lumendesk;
using lumendesk::testing::fixed_time;
using lumendesk::testing::kernel_release;
using lumendesk::testing::read_file;
using lumendesk::testing::ScopedTimeZone;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

class PreInstallBackup : public ::testing::Test {
protected:
    // The clock can be replaced to tell one reading of the time from the next.
    Result<BackupResult> back_up(const DiscoveredSources& sources, MigrationClock clock = [] { return fixed_time(); })
    {
        return backup_existing_user_data(backups, locations, sources, "1.6.16", "20261215-192100", clock);
    }

    ScopedTimeZone utc { "UTC" };
    // Must be declared before backups and locations, whose initial values are built from its path.
    TempHome home;
    fs::path backups = home.path() / "backups";
    // The last place is the local data folder; leaving it out gives null in the manifest.
    LegacyLocations locations { home.path(), home.path() / ".config/com.quorvanta.lumendesk",
        home.path() / ".local/share/com.quorvanta.lumendesk", std::nullopt };
};

} // namespace

TEST_F(PreInstallBackup, ManifestGoldenBytes)
{
    fs::path config = *locations.app_config_path;
    write_file(config / "lumendesk.db", "base");
    write_file(config / "lumendesk.db-wal", "wal!!");
    write_file(home.path() / "data/sessions/s.json", "{}");
    // sessions is listed first, yet legacy-db leads the manifest, since the entries follow the
    // sorted labels.
    DiscoveredSources sources {
        { "sessions", { home.path() / "data/sessions" } },
        { "legacy-db", { config / "lumendesk.db", config / "lumendesk.db-wal" } },
    };

    auto result = back_up(sources);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->folder_name, "pre-install-20261215-192100");
    std::string h = home.path().string();
    std::string b = h + "/backups/pre-install-20261215-192100";
    std::string c = h + "/.config/com.quorvanta.lumendesk";
    // A source goes to the backup root, then its label, then its own name, which is why the folder
    // sessions ends up as sessions/sessions. Sizes are in bytes: base is 4, wal!! is 5 and {} is
    // 2. The write-ahead log is an ordinary entry and is listed by name in sqliteSidecars as well.
    EXPECT_EQ(read_file(backups / result->folder_name / "manifest.json"),
        "{\n"
        "  \"appConfigPath\": \"" + c + "\",\n"
        "  \"appDataPath\": \"" + h + "/.local/share/com.quorvanta.lumendesk\",\n"
        "  \"appLocalDataPath\": null,\n"
        "  \"appVersion\": \"1.6.16\",\n"
        "  \"backupRoot\": \"" + b + "\",\n"
        "  \"backupTime\": \"2026-12-15T19:21:00.250+00:00\",\n"
        "  \"entries\": [\n"
        "    {\n"
        "      \"backup_path\": \"" + b + "/legacy-db/lumendesk.db\",\n"
        "      \"file_count\": 1,\n"
        "      \"source_path\": \"" + c + "/lumendesk.db\",\n"
        "      \"total_size\": 4\n"
        "    },\n"
        "    {\n"
        "      \"backup_path\": \"" + b + "/legacy-db/lumendesk.db-wal\",\n"
        "      \"file_count\": 1,\n"
        "      \"source_path\": \"" + c + "/lumendesk.db-wal\",\n"
        "      \"total_size\": 5\n"
        "    },\n"
        "    {\n"
        "      \"backup_path\": \"" + b + "/sessions/sessions\",\n"
        "      \"file_count\": 1,\n"
        "      \"source_path\": \"" + h + "/data/sessions\",\n"
        "      \"total_size\": 2\n"
        "    }\n"
        "  ],\n"
        "  \"homePath\": \"" + h + "\",\n"
        "  \"installerType\": \"unknown\",\n"
        "  \"migrationId\": \"20261215-192100\",\n"
        "  \"os\": \"linux\",\n"
        "  \"osRelease\": \"" + kernel_release() + "\",\n"
        "  \"sqliteSidecars\": [\n"
        "    \"lumendesk.db-wal\"\n"
        "  ]\n"
        "}");
    EXPECT_EQ(read_file(backups / result->folder_name / "sessions/sessions/s.json"), "{}");
    ASSERT_EQ(result->entries.size(), 3u);
    EXPECT_EQ(result->entries[2], (BackupEntry { h + "/data/sessions", b + "/sessions/sessions", 1, 2 }));

    // The manifest reads back as a finished backup of this version only.
    auto finished = read_finished_backup(backups, result->folder_name, "1.6.16");
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->entries, result->entries);
    EXPECT_FALSE(read_finished_backup(backups, result->folder_name, "1.7.0").has_value());
    // This path leads to the same folder and is refused all the same, so callers have to pass the
    // plain folder name.
    EXPECT_FALSE(read_finished_backup(backups, "../backups/" + result->folder_name, "1.6.16").has_value());
}

TEST_F(PreInstallBackup, TakenNamesGetACounterOnTheBaseName)
{
    fs::create_directories(backups);
    write_file(backups / "pre-install-20261215-192100", "a file takes the name too");
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto result = back_up({});
        ASSERT_TRUE(result.has_value()) << result.error().message();
        names.push_back(result->folder_name);
        EXPECT_TRUE(result->entries.empty());
    }
    // The plain file takes the base name, then each backup takes the next free number. Suffixes do
    // not pile up as in -1-1.
    EXPECT_EQ(names, (std::vector<std::string> { "pre-install-20261215-192100-1", "pre-install-20261215-192100-2",
                         "pre-install-20261215-192100-3" }));
    // Without sources there is still a manifest, and its lists are [] and not null.
    auto manifest = Json::parse(read_file(backups / names[0] / "manifest.json"));
    EXPECT_EQ(manifest["entries"], Json::array());
    EXPECT_EQ(manifest["sqliteSidecars"], Json::array());
}

TEST_F(PreInstallBackup, VanishedSourcesAreSkippedAndTwoFoldersOfOneNameMerge)
{
    write_file(home.path() / "roaming/knowledge/a.md", "roaming");
    write_file(home.path() / "local/knowledge/a.md", "local!");
    write_file(home.path() / "local/knowledge/b.md", "b");
    DiscoveredSources sources {
        { "legacy-knowledge", { home.path() / "roaming/knowledge", home.path() / "local/knowledge" } },
        { "skills", { home.path() / "gone/skills" } },
    };
    auto result = back_up(sources);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    fs::path folder = backups / result->folder_name;
    // A source that is gone leaves neither an entry nor an empty label folder.
    EXPECT_FALSE(fs::exists(folder / "skills"));
    ASSERT_EQ(result->entries.size(), 2u);
    // Both sources are called knowledge under one label, so they share a target. The second a.md
    // overwrites the first, while the first entry keeps its count of 1 and the second one counts
    // a.md and b.md.
    EXPECT_EQ(result->entries[0].backup_path, result->entries[1].backup_path);
    EXPECT_EQ(result->entries[0].file_count, 1u);
    EXPECT_EQ(result->entries[1].file_count, 2u);
    EXPECT_EQ(read_file(folder / "legacy-knowledge/knowledge/a.md"), "local!");
}

TEST_F(PreInstallBackup, AFailedCopyEndsTheBackupWithoutAManifest)
{
    write_file(home.path() / "one/file.txt", "1");
    write_file(home.path() / "two/file.txt", "2");
    fs::create_directories(home.path() / "three");
    write_file(home.path() / "three/first.txt", "3");
    // The link points at nothing, so copying it fails. Labels are handled in sorted order, which
    // means a and b are already copied when c fails.
    fs::create_symlink(home.path() / "missing", home.path() / "three/broken");
    DiscoveredSources sources { { "a", { home.path() / "one" } }, { "b", { home.path() / "two" } },
        { "c", { home.path() / "three" } } };
    auto result = back_up(sources);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message().rfind("Failed to copy " + (home.path() / "three/broken").string(), 0), 0u);
    fs::path folder = backups / "pre-install-20261215-192100";
    // Copies made before the failure stay on disk. Whether three/first.txt is among them depends
    // on directory order, so it is not checked.
    EXPECT_TRUE(fs::exists(folder / "a/one/file.txt"));
    EXPECT_TRUE(fs::exists(folder / "b/two/file.txt"));
    EXPECT_FALSE(fs::exists(folder / "manifest.json"));
    EXPECT_FALSE(read_finished_backup(backups, "pre-install-20261215-192100", "1.6.16").has_value());
}

TEST_F(PreInstallBackup, FolderNameIsLocalTimeWhileBackupTimeIsUtcAfterTheCopies)
{
    // POSIX zone strings count west as positive, so CST-8 is eight hours ahead of UTC. It
    // overrides the fixture's zone until the test body ends.
    ScopedTimeZone china("CST-8");
    int calls = 0;
    // The clock moves one second per call. The first reading, 19:21:01 UTC, names the folder as
    // 03:21:01 of the next day; the second, 19:21:02, becomes backupTime.
    auto result = back_up({}, [&] { return fixed_time(std::chrono::seconds(++calls)); });
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->folder_name, "pre-install-20261216-032101");
    auto manifest = Json::parse(read_file(backups / result->folder_name / "manifest.json"));
    EXPECT_EQ(manifest["backupTime"], "2026-12-15T19:21:02+00:00");
}

TEST(DbSideFile, MatchesOnlyLowerCaseWalAndShmNames)
{
    // The ending and its case decide, not the database name: other.db-wal matches, while a
    // journal, an upper-case name and a path without a file name do not.
    const std::pair<const char*, bool> rows[] = {
        { "/x/lumendesk.db-wal", true }, { "/x/lumendesk.db-shm", true }, { "/x/other.db-wal", true },
        { "/x/lumendesk.db", false }, { "/x/LUMENDESK.DB-WAL", false }, { "/x/lumendesk.db-journal", false },
        { "/x/", false },
    };
    for (auto [path, expected] : rows)
        EXPECT_EQ(is_db_side_file(path), expected) << path;
}
