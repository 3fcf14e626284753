/*
 * Runs the whole startup migration in temporary homes and checks what it leaves behind: state
 * file, event log, backups and copied data. A full run creates the folders, logs its start, finds
 * sources, backs them up, copies old data in and ends as ready; once it is under way, a failure is
 * stored as failed_recoverable and the next run tries again. The fixture connects the run to a
 * clock that stands still until advance moves it and to a hook that collects the written statuses.
 * Runs on one home build on each other, because earlier results decide between skipping, reusing a
 * backup and starting over.
 */
#include "user_data_migration/startup_migration.h"
#include "common/json_text.h"
#include "support/temp_home.h"
#include "user_data_migration/migration_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace lumendesk;
using lumendesk::testing::fixed_time;
using lumendesk::testing::read_file;
using lumendesk::testing::ScopedTimeZone;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

// fixed_time in UTC leads to both names: 2026-12-15 19:21:00.250 becomes 20261215-192100, without
// the fraction.
const std::string FIXED_ID = "20261215-192100";
const std::string FIXED_BACKUP = "pre-install-20261215-192100";

// A fixture home: the data folder, the roaming (configuration) folder and
// the local (data) folder of the identifier, all inside a temporary folder.
class StartupMigration : public ::testing::Test {
protected:
    // The clock and the hook capture this, so a context must not outlive the fixture. They read
    // the members when called, so a later advance also affects a context built earlier.
    StartupMigrationContext context(std::string version = "1.6.16")
    {
        StartupMigrationContext context;
        context.home = home.path();
        // Data and local data are one folder here, as on Linux, so the run is given the same path
        // twice.
        context.locations = { std::nullopt, roaming, local, local };
        context.app_version = std::move(version);
        context.clock = [this] { return fixed_time(m_offset); };
        context.state_written = [this](const MigrationState& state) { statuses.push_back(state.status); };
        return context;
    }
    VoidResult run(std::string version = "1.6.16")
    {
        // Cleared first, so after two calls statuses holds the second run alone. An empty list
        // then proves that this run wrote no state.
        statuses.clear();
        return run_startup_migration(context(std::move(version)));
    }
    // Time does not move during a run, so the stamps of one run agree. Moving it between runs
    // gives the next one a different id.
    void advance(std::chrono::seconds by) { m_offset += by; }

    fs::path data() const { return home.data(); }
    std::vector<Json> events() const
    {
        // Holds one value per line in file order. The log is appended to across runs, so the list
        // grows with every run on the same home.
        std::vector<Json> parsed;
        std::istringstream in(read_file(data() / "logs/data-migration.jsonl"));
        for (std::string line; std::getline(in, line);)
            parsed.push_back(Json::parse(line));
        return parsed;
    }
    // from skips the events of earlier runs: a test notes events().size() before a run and passes
    // it here.
    std::vector<std::string> event_names(size_t from = 0) const
    {
        std::vector<std::string> names;
        auto all = events();
        for (size_t i = from; i < all.size(); ++i)
            names.push_back(all[i]["event"]);
        return names;
    }
    Json state() const { return Json::parse(read_file(data() / "migrations/state.json")); }
    std::vector<std::string> backup_folders() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(data() / "backups"))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified. The names share a prefix followed by a timestamp, so
        // sorting them puts the newest last, and a name with the suffix -1 follows its base name.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Backup folders are named in local time, so without a fixed zone the expected names would
    // depend on the machine.
    ScopedTimeZone utc { "UTC" };
    // Must be declared before roaming and local, which are built from its path.
    TempHome home;
    fs::path roaming = home.path() / ".config/com.quorvanta.lumendesk";
    fs::path local = home.path() / ".local/share/com.quorvanta.lumendesk";
    std::vector<std::string> statuses;

private:
    // Starts at the 250 ms that fixed_time uses by default; after advance by 5 seconds the clock
    // reads 19:21:05.250.
    std::chrono::nanoseconds m_offset = std::chrono::milliseconds(250);
};

} // namespace

TEST_F(StartupMigration, FirstRunTakesEverythingOverStageByStage)
{
    write_file(roaming / "knowledge/notes/a.md", "roaming a");
    write_file(roaming / "lumendesk.db", "database");
    write_file(roaming / "lumendesk.db-wal", "wal");
    write_file(roaming / "AGENTS.md", "legacy agents");
    write_file(local / "SOUL.md", "legacy soul");
    write_file(data() / "sessions/s1.json", "{}");

    // Keeps whole states and not just status names, so the checks below can see what the first
    // write held at that moment.
    std::vector<MigrationState> written;
    auto ctx = context();
    ctx.state_written = [&](const MigrationState& state) { written.push_back(state); };
    auto result = run_startup_migration(ctx);
    ASSERT_TRUE(result.has_value()) << result.error().message();

    std::vector<std::string> seen;
    for (const auto& state : written)
        seen.push_back(state.status);
    // discovering and backing_up are written on entry and again once their result is known, which
    // is why the first state below has no sources yet. The expected list stands in extra
    // parentheses because the macro would otherwise split its arguments at the commas inside the
    // braces.
    EXPECT_EQ(seen, (std::vector<std::string> { "discovering", "discovering", "backing_up", "backing_up", "migrating",
                        "migrating", "validating", "ready" }));
    EXPECT_TRUE(written[0].discovered_sources.empty());
    EXPECT_TRUE(written[0].completed_backups.empty());
    EXPECT_FALSE(written[0].last_success_at.has_value());

    // The four data type events belong to knowledge, db, AGENTS.md and SOUL.md, in that order.
    // sessions already lies in the data folder, so it is backed up but gets no such event.
    EXPECT_EQ(event_names(), (std::vector<std::string> { "migration.started", "migration.discovered", "backup.completed",
                                 "migration.data_type.completed", "migration.data_type.completed",
                                 "migration.data_type.completed", "migration.data_type.completed", "migration.ready" }));
    auto all = events();
    for (const auto& event : all)
        EXPECT_EQ(event["migration_id"], FIXED_ID);
    EXPECT_EQ(all[0]["data"], (Json { { "version", "1.6.16" } }));
    EXPECT_EQ(all[1]["data"]["requiresBackup"], true);
    EXPECT_EQ(all[1]["data"]["requiresMigration"], true);
    // logs is a source even on a first run, because the folder exists by the time the search
    // starts.
    EXPECT_EQ(all[1]["data"]["sources"], (Json {
        { "legacy-agents.md", { (roaming / "AGENTS.md").string() } },
        { "legacy-db", { (roaming / "lumendesk.db").string(), (roaming / "lumendesk.db-wal").string() } },
        { "legacy-knowledge", { (roaming / "knowledge").string() } },
        { "legacy-soul.md", { (local / "SOUL.md").string() } },
        { "logs", { (data() / "logs").string() } },
        { "sessions", { (data() / "sessions").string() } },
    }));
    EXPECT_EQ(all[2]["data"]["backupDir"], FIXED_BACKUP);
    // There are six labels but seven entries, because legacy-db holds two files.
    EXPECT_EQ(all[2]["data"]["entries"].size(), 7u);
    EXPECT_EQ(all[3]["data"], (Json { { "dataType", "knowledge" }, { "target", (data() / "knowledge").string() } }));
    // The database and its log are one data type with one event, and the target is the folder db.
    // For a document the target is the file itself.
    EXPECT_EQ(all[4]["data"], (Json { { "dataType", "db" }, { "target", (data() / "db").string() } }));
    EXPECT_EQ(all[5]["data"]["dataType"], "AGENTS.md");
    EXPECT_EQ(all[6]["data"], (Json { { "dataType", "SOUL.md" }, { "target", (data() / "SOUL.md").string() } }));
    EXPECT_EQ(all[7]["data"], (Json { { "completedBackups", { FIXED_BACKUP } },
                                  { "completedMigrations", { "knowledge", "db", "AGENTS.md", "SOUL.md" } } }));

    EXPECT_EQ(read_file(data() / "knowledge/notes/a.md"), "roaming a");
    EXPECT_EQ(read_file(data() / "db/lumendesk.db"), "database");
    EXPECT_EQ(read_file(data() / "db/lumendesk.db-wal"), "wal");
    EXPECT_EQ(read_file(data() / "AGENTS.md"), "legacy agents");
    EXPECT_EQ(read_file(data() / "SOUL.md"), "legacy soul");
    EXPECT_EQ(read_file(data() / "backups" / FIXED_BACKUP / "sessions/sessions/s1.json"), "{}");

    auto final_state = state();
    EXPECT_EQ(final_state["status"], "ready");
    EXPECT_EQ(final_state["app_version"], "1.6.16");
    EXPECT_EQ(final_state["migration_id"], FIXED_ID);
    EXPECT_EQ(final_state["last_failure"], nullptr);
    EXPECT_EQ(final_state["last_success_at"], "2026-12-15T19:21:00.250+00:00");
    EXPECT_EQ(final_state["completed_backups"], (Json { FIXED_BACKUP }));
}

TEST_F(StartupMigration, WithoutEarlierDataTheDataFolderIsStillBackedUp)
{
    ASSERT_TRUE(run().has_value());
    // With nothing to take over the migrating status is left out, while validating still follows
    // the backup.
    EXPECT_EQ(statuses, (std::vector<std::string> { "discovering", "discovering", "backing_up", "backing_up", "validating", "ready" }));
    EXPECT_EQ(event_names(), (std::vector<std::string> { "migration.started", "migration.discovered", "backup.completed", "migration.ready" }));
    EXPECT_EQ(events()[1]["data"]["requiresMigration"], false);
    EXPECT_EQ(state()["completed_migrations"], Json::array());
    // The run makes these folders itself, even when it has nothing to put into them.
    for (const char* folder : { "logs", "backups", "migrations", "knowledge", "db" })
        EXPECT_TRUE(fs::is_directory(data() / folder)) << folder;
}

TEST_F(StartupMigration, AReadyStateForThisVersionSkipsWithTwoEventsAndTouchesNothing)
{
    ASSERT_TRUE(run().has_value());
    std::string before = read_file(data() / "migrations/state.json");
    auto backups_before = backup_folders();
    size_t events_before = events().size();

    advance(std::chrono::seconds(3600));
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(event_names(events_before), (std::vector<std::string> { "migration.started", "migration.skipped" }));
    auto all = events();
    // The started event carries the id of the new run, one hour later. The skipped event names the
    // stored migration, so the two ids differ within one run.
    EXPECT_EQ(all[events_before]["migration_id"], "20261215-202100");
    EXPECT_EQ(all[events_before + 1]["migration_id"], FIXED_ID);
    EXPECT_EQ(all[events_before + 1]["data"], (Json { { "reason", "already_ready_for_version" } }));
    // A skipped start writes no state: the file keeps its bytes and the hook is not called. The
    // event log still grows by two lines.
    EXPECT_EQ(read_file(data() / "migrations/state.json"), before);
    EXPECT_EQ(backup_folders(), backups_before);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(StartupMigration, OnlyReadyForTheRunningVersionEndsTheMigration)
{
    struct Row {
        std::string stored; // state.json before the start
        bool skipped;
    };
    // The stored success time lies before the fixed clock, so it later shows whether the old state
    // was kept or a new one written.
    auto state_text = [](const std::string& version, const std::string& status) {
        MigrationState state;
        state.app_version = version;
        state.migration_id = "20260101-000000";
        state.status = status;
        state.last_success_at = "2026-01-01T00:00:00+00:00";
        return migration_state_text(state);
    };
    // The versions must be equal, so a stored 1.6.17 runs again just like 1.6.15. A state that
    // cannot be parsed, through a byte order mark or damage, counts as no finished migration and
    // does not fail the start.
    const Row rows[] = {
        { state_text("1.6.16", "ready"), true },
        { state_text("1.6.15", "ready"), false },
        { state_text("1.6.17", "ready"), false },
        { state_text("1.6.16", "failed_recoverable"), false },
        { state_text("1.6.16", "migrating"), false },
        { state_text("1.6.16", "discovering"), false },
        { "\xEF\xBB\xBF" + state_text("1.6.16", "ready"), false },
        { "{ damaged", false },
    };
    for (const auto& row : rows) {
        TempHome fresh;
        write_file(fresh.data() / "migrations/state.json", row.stored);
        auto ctx = context();
        ctx.home = fresh.path();
        // Without legacy folders the outcome depends on the stored state alone.
        ctx.locations = {};
        ASSERT_TRUE(run_startup_migration(ctx).has_value());
        auto written = Json::parse(read_file(fresh.data() / "migrations/state.json"));
        // A full run backs up at least logs, so an empty folder means that the run was skipped.
        // backups has to exist in both cases, as is_empty throws on a missing path.
        bool has_backup = !fs::is_empty(fresh.data() / "backups");
        EXPECT_EQ(!has_backup, row.skipped) << row.stored;
        EXPECT_EQ(written["status"], "ready") << row.stored;
        EXPECT_EQ(written["app_version"], "1.6.16") << row.stored;
        EXPECT_EQ(written["last_success_at"], std::string(row.skipped ? "2026-01-01T00:00:00+00:00" : "2026-12-15T19:21:00.250+00:00"))
            << row.stored;
    }
}

TEST_F(StartupMigration, AVersionChangeRunsAgainButNeverPutsSideFilesBesideAnOlderDatabase)
{
    write_file(roaming / "lumendesk.db", "database v1");
    ASSERT_TRUE(run("1.6.16").has_value());
    EXPECT_EQ(read_file(data() / "db/lumendesk.db"), "database v1");

    // The live database moved on and has a write-ahead log now; its frames
    // belong to the newer base and would damage the older copy in db.
    write_file(roaming / "lumendesk.db", "database v2");
    write_file(roaming / "lumendesk.db-wal", "frames for v2");
    write_file(roaming / "lumendesk.db-shm", "index for v2");
    advance(std::chrono::seconds(5));
    size_t events_before = events().size();
    ASSERT_TRUE(run("1.7.0").has_value());

    EXPECT_EQ(statuses.back(), "ready");
    EXPECT_EQ(state()["app_version"], "1.7.0");
    // Five seconds after the first run, the changed version leads to a full run with its own id.
    EXPECT_EQ(state()["migration_id"], "20261215-192105");
    // db counts as completed although no file was copied: a base was already there, so the whole
    // set was left alone.
    EXPECT_EQ(state()["completed_migrations"], (Json { "db" }));
    EXPECT_EQ(read_file(data() / "db/lumendesk.db"), "database v1");
    EXPECT_FALSE(fs::exists(data() / "db/lumendesk.db-wal"));
    EXPECT_FALSE(fs::exists(data() / "db/lumendesk.db-shm"));
    EXPECT_EQ(event_names(events_before).back(), "migration.ready");

    // The new backup holds the whole current set.
    auto backups = backup_folders();
    ASSERT_EQ(backups.size(), 2u);
    fs::path latest = data() / "backups" / backups.back() / "legacy-db";
    EXPECT_EQ(read_file(latest / "lumendesk.db"), "database v2");
    EXPECT_EQ(read_file(latest / "lumendesk.db-wal"), "frames for v2");
    EXPECT_EQ(Json::parse(read_file(data() / "backups" / backups.back() / "manifest.json"))["sqliteSidecars"],
        (Json { "lumendesk.db-wal", "lumendesk.db-shm" }));
}

TEST_F(StartupMigration, DatabaseSetsAreCopiedWholeOrNotAtAll)
{
    // Roaming and local folder each hold a database; only the first set
    // reaches db, the second one's log is not paired with the first base.
    write_file(roaming / "lumendesk.db", "roaming base");
    write_file(local / "lumendesk.db", "local base");
    write_file(local / "lumendesk.db-wal", "local frames");
    ASSERT_TRUE(run().has_value());
    // All three files are found and recorded. The choice of a single set is made when copying into
    // db.
    EXPECT_EQ(state()["discovered_sources"]["legacy-db"],
        (Json { (roaming / "lumendesk.db").string(), (local / "lumendesk.db").string(), (local / "lumendesk.db-wal").string() }));
    EXPECT_EQ(read_file(data() / "db/lumendesk.db"), "roaming base");
    EXPECT_FALSE(fs::exists(data() / "db/lumendesk.db-wal"));

    // A copy whose base was removed gets its base and log again together,
    // replacing a log left from before.
    fs::remove(data() / "db/lumendesk.db");
    write_file(data() / "db/lumendesk.db-wal", "stale frames");
    write_file(roaming / "lumendesk.db-wal", "roaming frames");
    // Another version is needed here, as a second start of 1.6.16 would be skipped.
    ASSERT_TRUE(run("1.7.0").has_value());
    EXPECT_EQ(read_file(data() / "db/lumendesk.db"), "roaming base");
    EXPECT_EQ(read_file(data() / "db/lumendesk.db-wal"), "roaming frames");
}

TEST_F(StartupMigration, AFailedRunIsRecordedRetriedAndReusesItsFinishedBackup)
{
    // A file where the knowledge copy needs a folder: fails after the backup.
    write_file(roaming / "knowledge/topic/page.md", "page");
    // topic is a file here but a folder in the source. Knowledge is copied after the backup stage,
    // so the failed run leaves a finished backup behind.
    write_file(data() / "knowledge/topic", "in the way");

    auto result = run();
    ASSERT_FALSE(result.has_value());
    std::string expected = "Failed to create " + (data() / "knowledge/topic").string() + ": Not a directory";
    EXPECT_EQ(result.error().message(), expected);
    auto failed = state();
    EXPECT_EQ(failed["status"], "failed_recoverable");
    EXPECT_EQ(failed["last_failure"], expected);
    // The failed state still lists the backup, because that stage was complete before the copy
    // failed.
    EXPECT_EQ(failed["completed_backups"], (Json { FIXED_BACKUP }));
    auto all = events();
    EXPECT_EQ(all.back()["event"], "migration.failed");
    EXPECT_EQ(all.back()["result"], "error");
    EXPECT_EQ(all.back()["data"], (Json { { "error", expected } }));
    EXPECT_EQ(all.back()["migration_id"], FIXED_ID);
    std::string logged = read_file(data() / "logs/error.log");
    // The failure goes to error.log as well as to the event log.
    EXPECT_NE(logged.find("\"event\":\"migration.failed\""), std::string::npos);
    EXPECT_NE(logged.find(expected), std::string::npos);

    // The next start runs again; the finished backup of the failed run is
    // taken instead of a new copy of everything.
    advance(std::chrono::seconds(60));
    size_t events_before = events().size();
    // topic still blocks the copy, so this run fails in the same way, again after its backup
    // stage.
    ASSERT_FALSE(run().has_value());
    EXPECT_EQ(backup_folders(), (std::vector<std::string> { FIXED_BACKUP }));
    auto retried = events();
    // started and discovered come first, so the backup is the third event of this run. Its entries
    // equal those of the first run, because they describe the reused backup and not a fresh copy.
    EXPECT_EQ(retried[events_before + 2]["event"], "backup.completed");
    EXPECT_EQ(retried[events_before + 2]["data"]["backupDir"], FIXED_BACKUP);
    EXPECT_EQ(retried[events_before + 2]["data"]["reused"], true);
    EXPECT_EQ(retried[events_before + 2]["data"]["entries"], all[2]["data"]["entries"]);

    fs::remove(data() / "knowledge/topic");
    advance(std::chrono::seconds(60));
    // Two minutes after the first run the same backup is still used, so no second folder appears.
    // Success also clears last_failure.
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(read_file(data() / "knowledge/topic/page.md"), "page");
    EXPECT_EQ(state()["status"], "ready");
    EXPECT_EQ(state()["last_failure"], nullptr);
    EXPECT_EQ(state()["completed_backups"], (Json { FIXED_BACKUP }));
    EXPECT_EQ(backup_folders(), (std::vector<std::string> { FIXED_BACKUP }));
}

TEST_F(StartupMigration, ABackupThatFailedIsNotReused)
{
    // A dangling link in a legacy folder fails the backup stage.
    fs::create_directories(roaming / "knowledge");
    fs::create_symlink(home.path() / "nowhere", roaming / "knowledge/broken");
    auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Failed to copy " + (roaming / "knowledge/broken").string() + " to "
            + (data() / "backups" / FIXED_BACKUP / "legacy-knowledge/knowledge/broken").string() + ": No such file or directory");
    // backing_up appears once, since its second write needs a finished backup.
    EXPECT_EQ(statuses, (std::vector<std::string> { "discovering", "discovering", "backing_up", "failed_recoverable" }));
    EXPECT_EQ(state()["completed_backups"], Json::array());

    fs::remove(roaming / "knowledge/broken");
    ASSERT_TRUE(run().has_value());
    // The clock has not moved, so the new backup wants the same name. The unfinished folder still
    // holds it, which leads to the suffix -1.
    EXPECT_EQ(backup_folders(), (std::vector<std::string> { FIXED_BACKUP, FIXED_BACKUP + "-1" }));
}

TEST_F(StartupMigration, AFileNamedDbStopsTheStartBeforeAnyEvent)
{
    // The folders are created ahead of the first event and the first state write, so a failure at
    // this point leaves neither file. The error still reaches error.log.
    write_file(data() / "db", "not a folder");
    auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Failed to create " + (data() / "db").string() + ": Not a directory");
    EXPECT_FALSE(fs::exists(data() / "logs/data-migration.jsonl"));
    EXPECT_FALSE(fs::exists(data() / "migrations/state.json"));
    EXPECT_NE(read_file(data() / "logs/error.log").find("Not a directory"), std::string::npos);
}

TEST_F(StartupMigration, WithoutAHomeFolderNothingIsCreated)
{
    auto ctx = context();
    // Without a home the run has no data folder to work in, and it ends before making one.
    ctx.home.reset();
    auto result = run_startup_migration(ctx);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Unable to determine home directory");
    EXPECT_FALSE(fs::exists(data() / "migrations"));
}

TEST_F(StartupMigration, RoamingKnowledgeWinsAndFilesAlreadyThereStay)
{
    write_file(roaming / "knowledge/shared.md", "roaming");
    write_file(local / "knowledge/shared.md", "local");
    write_file(local / "knowledge/local-only.md", "local only");
    write_file(roaming / "knowledge/mine.md", "roaming version of mine");
    write_file(data() / "knowledge/mine.md", "mine");
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(state()["discovered_sources"]["legacy-knowledge"],
        (Json { (roaming / "knowledge").string(), (local / "knowledge").string() }));
    // Roaming is copied first and files already present are not overwritten, so local adds just
    // what is missing. A backup works the other way round: of two files with one target, the later
    // copy remains.
    EXPECT_EQ(read_file(data() / "knowledge/shared.md"), "roaming");
    EXPECT_EQ(read_file(data() / "knowledge/local-only.md"), "local only");
    EXPECT_EQ(read_file(data() / "knowledge/mine.md"), "mine");
}

TEST_F(StartupMigration, FoldersThatDifferOnlyInAsciiCaseOrSlashesCountAsOne)
{
    // The data and local data folders are one folder on Linux, so the local
    // one is searched once; a name that differs only in ASCII case or in a
    // backslash for a slash is the same place too, even where the file
    // system keeps them apart.
    fs::path upper = local.parent_path() / "COM.QUORVANTA.LUMENDESK";
    // On Linux a backslash is an ordinary character in a name, so this is a separate folder inside
    // .local, named share\com.quorvanta.lumendesk.
    fs::path backslashed = local.parent_path().string() + "\\com.quorvanta.lumendesk";
    for (const auto& root : { local, upper, backslashed })
        write_file(root / "AGENTS.md", "agents");
    auto ctx = context();
    ctx.locations = { std::nullopt, local, upper, backslashed };
    ASSERT_TRUE(run_startup_migration(ctx).has_value());
    // All three files exist, and the first spelling in the list is the one that is kept.
    EXPECT_EQ(state()["discovered_sources"]["legacy-agents.md"], (Json { (local / "AGENTS.md").string() }));

    // Non-ASCII letters keep their case.
    fs::path lower = home.path() / "donn\xC3\xA9""es", capital = home.path() / "DONN\xC3\x89""ES";
    write_file(lower / "AGENTS.md", "lower");
    write_file(capital / "AGENTS.md", "capital");
    ctx.locations = { std::nullopt, lower, capital, std::nullopt };
    // A different version keeps the second run from being skipped.
    ctx.app_version = "1.7.0";
    ASSERT_TRUE(run_startup_migration(ctx).has_value());
    EXPECT_EQ(state()["discovered_sources"]["legacy-agents.md"],
        (Json { (lower / "AGENTS.md").string(), (capital / "AGENTS.md").string() }));
}

TEST_F(StartupMigration, PromptDocumentsReplaceOnlyAMissingOrBlankDocument)
{
    struct Row {
        std::optional<std::string> current; // AGENTS.md in the data folder before the start
        std::string after;
        bool migrated;
    };
    // Blank includes Unicode spaces: the second row ends with U+3000 and U+00A0. Text with blanks
    // around it is content and stays byte for byte, and AGENTS.md is then not listed as migrated.
    const Row rows[] = {
        { std::nullopt, "roaming agents", true },
        { " \n\t\r\n\xE3\x80\x80\xC2\xA0", "roaming agents", true },
        { "my own notes", "my own notes", false },
        { "  \n kept \n", "  \n kept \n", false },
    };
    for (const auto& row : rows) {
        TempHome fresh;
        fs::path fresh_roaming = fresh.path() / "roaming", fresh_local = fresh.path() / "local";
        write_file(fresh_roaming / "AGENTS.md", "roaming agents");
        write_file(fresh_local / "AGENTS.md", "local agents");
        if (row.current)
            write_file(fresh.data() / "AGENTS.md", *row.current);
        auto ctx = context();
        ctx.home = fresh.path();
        ctx.locations = { std::nullopt, fresh_roaming, fresh_local, fresh_local };
        ASSERT_TRUE(run_startup_migration(ctx).has_value());
        EXPECT_EQ(read_file(fresh.data() / "AGENTS.md"), row.after);
        auto written = Json::parse(read_file(fresh.data() / "migrations/state.json"));
        // A braced Json with a single string is an array of one element, so both branches compare
        // arrays.
        EXPECT_EQ(written["completed_migrations"], row.migrated ? Json { "AGENTS.md" } : Json::array());
        // The local folder is given twice but searched once, so two documents are found and not
        // three. Both are recorded even when the current document stays.
        EXPECT_EQ(written["discovered_sources"]["legacy-agents.md"].size(), 2u);
        // The legacy documents are in the backup either way.
        std::string backup = written["completed_backups"][0];
        // Both documents have the same label and file name, so in the backup the later one, from
        // local, remains. The data folder prefers the roaming one.
        EXPECT_EQ(read_file(fresh.data() / "backups" / backup / "legacy-agents.md/AGENTS.md"), "local agents");
    }
}

TEST_F(StartupMigration, APromptDocumentThatIsNotTextFailsTheRun)
{
    write_file(roaming / "SOUL.md", "legacy soul");
    // The current document has to be read to tell whether it is blank, and these bytes are not
    // valid UTF-8. The run then fails instead of treating the file as blank and replacing it.
    write_file(data() / "SOUL.md", "\xFF\xFE binary");
    auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Failed to read " + (data() / "SOUL.md").string() + ": stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(data() / "SOUL.md"), "\xFF\xFE binary");
}

TEST_F(StartupMigration, NamesThatAreNotUtf8AreWrittenWithReplacementCharacters)
{
    // The single byte E9 is not valid UTF-8 here, but Linux allows it in a file name.
    fs::path odd_root = home.path() / "caf\xE9" / "com.quorvanta.lumendesk";
    write_file(odd_root / "knowledge/n.md", "n");
    write_file(odd_root / "lumendesk.db", "db");
    write_file(odd_root / "lumendesk.db-wal", "wal");
    auto ctx = context();
    ctx.locations = { std::nullopt, odd_root, std::nullopt, std::nullopt };
    ASSERT_TRUE(run_startup_migration(ctx).has_value());

    // EF BF BD is U+FFFD, the replacement character, which takes the place of the one bad byte.
    std::string shown = home.path().string() + "/caf\xEF\xBF\xBD/com.quorvanta.lumendesk";
    EXPECT_EQ(state()["discovered_sources"]["legacy-db"], (Json { shown + "/lumendesk.db", shown + "/lumendesk.db-wal" }));
    EXPECT_EQ(events()[1]["data"]["sources"]["legacy-knowledge"], (Json { shown + "/knowledge" }));
    auto manifest = Json::parse(read_file(data() / "backups" / FIXED_BACKUP / "manifest.json"));
    EXPECT_EQ(manifest["appConfigPath"], shown);
    // Entries 0 and 1 are the two database files, since legacy-db sorts before legacy-knowledge.
    EXPECT_EQ(manifest["entries"][2]["source_path"], shown + "/knowledge");
    // The copy works with the real bytes of the path; the replacement affects the written text
    // alone. A path read back from the state or the manifest would therefore not lead to this
    // folder.
    EXPECT_EQ(read_file(data() / "db/lumendesk.db-wal"), "wal");
    for (const auto& file : { data() / "migrations/state.json", data() / "logs/data-migration.jsonl",
             data() / "backups" / FIXED_BACKUP / "manifest.json" })
        EXPECT_EQ(read_file(file).find("caf\xE9"), std::string::npos) << file;
}

TEST_F(StartupMigration, BackupFolderIsNamedInLocalTimeEverythingElseInUtc)
{
    // Eight hours ahead of UTC, 19:21 on the 15th is 03:21 on the 16th. The folder name follows
    // the zone and the migration id does not, so neither can be worked out from the other without
    // knowing the zone.
    ScopedTimeZone china("CST-8");
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(backup_folders(), (std::vector<std::string> { "pre-install-20261216-032100" }));
    EXPECT_EQ(state()["migration_id"], FIXED_ID);
    EXPECT_EQ(state()["last_success_at"], "2026-12-15T19:21:00.250+00:00");
    auto manifest = Json::parse(read_file(data() / "backups/pre-install-20261216-032100/manifest.json"));
    EXPECT_EQ(manifest["backupTime"], "2026-12-15T19:21:00.250+00:00");
    EXPECT_EQ(manifest["migrationId"], FIXED_ID);
    for (const auto& event : events())
        EXPECT_EQ(event["timestamp"], "2026-12-15T19:21:00.250+00:00");
}
