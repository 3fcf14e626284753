/*
 * Opens SQLite files in a temporary home, applies the seven schema migrations and reads the
 * outcome back with plain SQL. The migration texts are pinned by length and checksum first; the
 * fixture tests then cover a fresh database, a second open, altered texts, failures midway and a
 * recorded failure. A restart is played by letting one handle go out of scope and opening the same
 * path again, so the inner blocks in those tests matter. The last test checks where the database
 * lies by default.
 */
#include "database/database.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

using namespace lumendesk;
using lumendesk::testing::TempHome;

namespace {

// Values come back as text whatever their column type, so counts are compared with strings such as
// "7". The loop ends at the first step that does not deliver a row.
std::vector<std::vector<std::string>> rows(sqlite3* db, const std::string& sql)
{
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            auto* text = sqlite3_column_text(statement, i);
            // SQLite returns a null pointer for an SQL NULL, which must not reach the std::string
            // constructor. The text is copied here because the next step invalidates the pointer.
            row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        out.push_back(row);
    }
    // A statement left open would keep sqlite3_close from closing the connection, and the tests
    // that reopen the file rely on a clean close.
    sqlite3_finalize(statement);
    return out;
}

// Sorted by column position, so the comparisons check the order of columns and not just their
// names. An unknown table gives an empty text. The name is pasted into the SQL, so pass fixed
// names without quotes.
std::string column_list(sqlite3* db, const std::string& table)
{
    std::string list;
    for (auto& row : rows(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"))
        list += (list.empty() ? "" : ",") + row[0];
    return list;
}

class Migrations : public ::testing::Test {
protected:
    // What is fresh is the handle, not the file: a second call within one test opens the same path
    // and finds what the first handle left there.
    SqliteHandle open_fresh()
    {
        auto db = open_database(home.path() / "config" / "lumendesk.db");
        EXPECT_TRUE(db.has_value());
        return std::move(db).value();
    }
    // GoogleTest builds a new fixture for each test, so no database carries over to the next. As a
    // member it outlives the handles held in the test body.
    TempHome home;
};

// The high half of each byte comes first: 0xdf gives 13 and 15, so "df", in the lower case that
// the recorded checksums use.
std::string checksum_hex(const std::vector<unsigned char>& bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes)
        text += { DIGITS[byte >> 4], DIGITS[byte & 15] };
    return text;
}

} // namespace

// The texts as the build compiles them in from their .sql files: every
// database they were applied to holds these checksums, so a changed byte
// (an editor's trimmed space, an added line end) would lock users out.
TEST(MigrationTexts, HaveTheRecordedByteLengthsAndChecksums)
{
    struct Row {
        const char* description;
        size_t length;
        const char* sha384;
    };
    // A row's place gives its version, the first being 1, so a new migration adds a row at the end
    // and leaves the existing ones alone.
    const Row recorded[] = {
        { "create_tasks_and_messages_tables", 1083, "dfce2224d44932d1bebf5f7b551463dd28b896d82ec2023cc5b6890e2091a13a701b7d5fbbc824fe1ec6c5567606c98c" },
        { "add_tool_result_fields", 145, "87169358db933ab7e93c18c8f1f3c0ee41593a984b1a4ffd8bd18743b4020e23ead424bdf2d1fcd1c94d2f0e20f594ab" },
        { "create_files_table", 668, "cc67b21b4a9cb8b7262a4c2e635262250e5306094654f8dfa45b5384b52c59470c5c4179a227ddb32861c694875be59e" },
        { "create_settings_table", 249, "63bcd1c5185a7d69c4daa632f24af64d841aecc6348e4265e53911175b26d18a738a65458dfd87658e804b024884f1a4" },
        { "create_sessions_table_and_update_tasks", 605, "eef2898ecd23d7f0d7c5e6f2c0c8e18e1e7b1af116684cd477c4c400af5d7da1145d1a30a43ba0229c48cda6aa70452b" },
        { "add_attachments_to_messages", 79, "c900a805ad75156e2a1717668dfc13a0b44770eb17e3dd4de3cbe8eac882e86c0f13a132f9932ddbf58d2f1ca16a1450" },
        { "add_favorite_to_tasks", 86, "8f84cbe194e327cb386e353f5a2106d01b02201682c7b4980f1e12e173b43d107e6686c26c9a52557b7dad8804418c68" },
    };
    auto list = database_migrations();
    // Must stop the test on a mismatch, because the loop uses the positions of one list to index
    // the other.
    ASSERT_EQ(list.size(), std::size(recorded));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].version, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(list[i].description, recorded[i].description);
        EXPECT_EQ(list[i].kind, MigrationKind::Up);
        EXPECT_EQ(list[i].sql.size(), recorded[i].length) << "migration " << i + 1;
        EXPECT_EQ(checksum_hex(migration_checksum(list[i].sql)), recorded[i].sha384) << "migration " << i + 1;
        // The indentation is part of the checksummed bytes: a line break and 16 spaces make the 17
        // bytes at the front, a line break and 12 spaces the 13 at the end.
        EXPECT_EQ(list[i].sql.substr(0, 17), "\n" + std::string(16, ' '));
        EXPECT_EQ(list[i].sql.substr(list[i].sql.size() - 13), "\n" + std::string(12, ' '));
    }
}

TEST_F(Migrations, FreshDatabaseReachesVersionSevenWithTheEffectiveSchema)
{
    auto db = open_fresh();
    ASSERT_TRUE(apply_migrations(db.get(), database_migrations()).has_value());

    EXPECT_EQ(rows(db.get(), "SELECT group_concat(version) FROM (SELECT version FROM _sqlx_migrations WHERE success ORDER BY version)")[0][0], "1,2,3,4,5,6,7");
    // Leaves out SQLite's internal tables and the bookkeeping table, so that just the
    // application's own tables are compared.
    EXPECT_EQ(rows(db.get(), "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' AND name <> '_sqlx_migrations' ORDER BY name)")[0][0],
        "files,messages,sessions,settings,tasks");
    EXPECT_EQ(rows(db.get(), "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name)")[0][0],
        "idx_files_task_id,idx_messages_task_id,idx_tasks_session_id");
    EXPECT_EQ(column_list(db.get(), "tasks"), "id,prompt,status,cost,duration,created_at,updated_at,session_id,task_index,favorite");
    EXPECT_EQ(column_list(db.get(), "messages"), "id,task_id,type,content,tool_name,tool_input,subtype,error_message,created_at,tool_output,tool_use_id,attachments");
    EXPECT_EQ(column_list(db.get(), "files"), "id,task_id,name,type,path,preview,thumbnail,is_favorite,created_at");
    EXPECT_EQ(column_list(db.get(), "settings"), "key,value,updated_at");
    EXPECT_EQ(column_list(db.get(), "sessions"), "id,prompt,task_count,created_at,updated_at");

    // The inserts name few columns on purpose: the checks that follow depend on the schema's
    // defaults filling in status, task_index and favorite.
    ASSERT_TRUE(execute_sql(db.get(), "INSERT INTO tasks (id, prompt) VALUES ('t1', 'p');"
                                      "INSERT INTO messages (task_id, type) VALUES ('t1', 'user');"
                                      "INSERT INTO files (task_id, name, type, path) VALUES ('t1', 'a', 'md', '/a');"
                                      "INSERT INTO sessions (id, prompt) VALUES ('s1', 'p');").has_value());
    EXPECT_EQ(rows(db.get(), "SELECT status, task_index, favorite FROM tasks")[0], (std::vector<std::string> { "running", "1", "0" }));
    // No statement here deletes the message or the file; they have to go along with their task.
    // Counts cannot be negative, so the sum is 0 only when both tables are empty.
    ASSERT_TRUE(execute_sql(db.get(), "DELETE FROM sessions; DELETE FROM tasks WHERE id = 't1';").has_value());
    EXPECT_EQ(rows(db.get(), "SELECT (SELECT count(*) FROM messages) + (SELECT count(*) FROM files)")[0][0], "0");
}

TEST_F(Migrations, SecondOpenAppliesNothingAndAttachIsRefused)
{
    {
        // The block ends before the second open, so the first handle is gone and the next one sees
        // just what reached the file.
        auto db = open_fresh();
        ASSERT_TRUE(apply_migrations(db.get(), database_migrations()).has_value());
    }
    auto db = open_fresh();
    ASSERT_TRUE(apply_migrations(db.get(), database_migrations()).has_value());
    EXPECT_EQ(rows(db.get(), "SELECT count(*) FROM _sqlx_migrations")[0][0], "7");
    EXPECT_FALSE(execute_sql(db.get(), "ATTACH DATABASE ':memory:' AS other;").has_value());
}

TEST_F(Migrations, EditedMigrationTextIsRefusedWithTheDatabaseUntouched)
{
    {
        auto db = open_fresh();
        ASSERT_TRUE(apply_migrations(db.get(), database_migrations()).has_value());
        ASSERT_TRUE(execute_sql(db.get(), "INSERT INTO settings (key, value) VALUES ('k', '1');").has_value());
    }
    auto edited = database_migrations();
    // Drops the last space of migration 4, taking it from 249 to 248 bytes. The SQL means the
    // same, so only the checksum can give the change away.
    edited[3].sql.replace(edited[3].sql.size() - 1, 1, "");
    auto db = open_fresh();
    auto result = apply_migrations(db.get(), edited);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "migration 4 was previously applied but has been modified");
    EXPECT_EQ(rows(db.get(), "SELECT value FROM settings")[0][0], "1");
}

TEST_F(Migrations, FailingMigrationRollsBackAndIsRetriedOnTheNextOpen)
{
    {
        auto db = open_fresh();
        auto first_four = database_migrations();
        // Stops at version 4 so that the table can be altered by hand before migration 5 meets it.
        first_four.resize(4);
        ASSERT_TRUE(apply_migrations(db.get(), first_four).has_value());
        // A column that migration 5 adds exists already: its ALTER fails.
        ASSERT_TRUE(execute_sql(db.get(), "ALTER TABLE tasks ADD COLUMN task_index INTEGER;").has_value());
        auto result = apply_migrations(db.get(), database_migrations());
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().message().find("duplicate column name: task_index"), std::string::npos);
        EXPECT_EQ(rows(db.get(), "SELECT max(version) FROM _sqlx_migrations")[0][0], "4");
        // Migration 5 also creates this table, so its absence shows that the whole migration was
        // undone and not just the statement that failed.
        EXPECT_EQ(rows(db.get(), "SELECT count(*) FROM sqlite_master WHERE name = 'sessions'")[0][0], "0");
        // The user repairs the file; the next open goes on from migration 5.
        ASSERT_TRUE(execute_sql(db.get(), "ALTER TABLE tasks DROP COLUMN task_index;").has_value());
    }
    auto db = open_fresh();
    ASSERT_TRUE(apply_migrations(db.get(), database_migrations()).has_value());
    EXPECT_EQ(rows(db.get(), "SELECT max(version) FROM _sqlx_migrations")[0][0], "7");
}

// A fresh database flushes twice (the bookkeeping table, then every
// migration together), not twice per migration.
TEST_F(Migrations, FreshDatabaseCommitsAllMigrationsAtOnce)
{
    auto db = open_fresh();
    int commits = 0;
    // Returning 0 lets the commit go ahead; another value would turn it into a rollback and break
    // the migrations being counted.
    sqlite3_commit_hook(db.get(), [](void* count) { ++*static_cast<int*>(count); return 0; }, &commits);
    ASSERT_TRUE(apply_migrations(db.get(), database_migrations()).has_value());
    // Taken off before the counter is read, and before it goes out of scope: `commits` is
    // destroyed ahead of `db`, which would otherwise keep a pointer to it.
    sqlite3_commit_hook(db.get(), nullptr, nullptr);
    EXPECT_EQ(commits, 2);
    // A NULL time fails this comparison as well, so the count of 7 means that every migration has
    // a time recorded.
    EXPECT_EQ(rows(db.get(), "SELECT count(*) FROM _sqlx_migrations WHERE execution_time >= 0")[0][0], "7");
}

// Applied together, a failing migration still takes only itself back: those
// before it stay applied and recorded, and the next open goes on from it.
TEST_F(Migrations, FailureAmongPendingMigrationsKeepsTheOnesBeforeIt)
{
    {
        auto db = open_fresh();
        auto broken = database_migrations();
        // Index 4 is migration 5. Its first statement works and its second fails, so a leftover
        // sessions table would reveal a partial rollback.
        broken[4].sql = "CREATE TABLE sessions (id TEXT); ALTER TABLE missing ADD COLUMN x TEXT;";
        auto result = apply_migrations(db.get(), broken);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "while executing migration 5: no such table: missing");
        // Autocommit is on only outside a transaction, so this shows that the failed run left none
        // open on the connection.
        EXPECT_TRUE(sqlite3_get_autocommit(db.get()));
        EXPECT_EQ(rows(db.get(), "SELECT group_concat(version) FROM (SELECT version FROM _sqlx_migrations ORDER BY version)")[0][0], "1,2,3,4");
        EXPECT_EQ(rows(db.get(), "SELECT count(*) FROM sqlite_master WHERE name = 'sessions'")[0][0], "0");
        // The settings table comes from migration 4, the last one before the failure, so its
        // columns prove that the work was kept along with the record of it.
        EXPECT_EQ(column_list(db.get(), "settings"), "key,value,updated_at");
    }
    auto db = open_fresh();
    // The real text of migration 5 is accepted here because the broken one was never recorded, so
    // there is no earlier checksum for it to differ from.
    ASSERT_TRUE(apply_migrations(db.get(), database_migrations()).has_value());
    EXPECT_EQ(rows(db.get(), "SELECT group_concat(version) FROM (SELECT version FROM _sqlx_migrations ORDER BY version)")[0][0], "1,2,3,4,5,6,7");
    EXPECT_EQ(column_list(db.get(), "tasks"), "id,prompt,status,cost,duration,created_at,updated_at,session_id,task_index,favorite");
}

TEST_F(Migrations, RecordedFailureStopsTheLoad)
{
    auto db = open_fresh();
    ASSERT_TRUE(apply_migrations(db.get(), database_migrations()).has_value());
    // Sets the mark by hand on a complete database. All seven rows exist and their checksums
    // match, so the flag alone must cause the refusal.
    ASSERT_TRUE(execute_sql(db.get(), "UPDATE _sqlx_migrations SET success = FALSE WHERE version = 6;").has_value());
    auto result = apply_migrations(db.get(), database_migrations());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "migration 6 is partially applied; fix and remove row from `_sqlx_migrations` table");
}

TEST(DatabasePath, IsInThePerUserConfigurationFolder)
{
    TempHome home;
    // The temporary home has to exist before this call, since the expected path is built from it.
    auto path = default_database_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path.value(), home.path() / ".config" / "com.quorvanta.lumendesk" / "lumendesk.db");
}
