#include "database/migrations.h"
#include "facilities/facility_host.h"
#include "facility_calls.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

using namespace lumendesk;
using lumendesk::testing::error_text;
using lumendesk::testing::invoke_and_wait;
using lumendesk::testing::TempHome;

namespace {

const Json DB = "sqlite:lumendesk.db";

class SqlFacilityTest : public ::testing::Test {
protected:
    Result<OrderedJson> sql(const char* command, const std::string& query, Json values = Json::array())
    {
        return invoke_and_wait(*host, std::string("plugin:sql|") + command, Json { { "db", DB }, { "query", query }, { "values", values } });
    }

    TempHome home;
    PlatformServices services;
    std::unique_ptr<FacilityHost> host = make_facility_host(services);
};

} // namespace

TEST_F(SqlFacilityTest, LoadCreatesTheDatabaseInTheConfigurationFolderAtVersionSeven)
{
    auto file = home.path() / ".config/com.quorvanta.lumendesk/lumendesk.db";
    ASSERT_FALSE(std::filesystem::exists(file));
    auto loaded = invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } });
    ASSERT_TRUE(loaded.has_value()) << error_text(loaded);
    EXPECT_EQ(*loaded, DB);
    EXPECT_TRUE(std::filesystem::exists(file));

    auto versions = sql("select", "SELECT group_concat(version) AS versions FROM (SELECT version FROM _sqlx_migrations WHERE success ORDER BY version)");
    ASSERT_TRUE(versions.has_value()) << error_text(versions);
    EXPECT_EQ((*versions)[0]["versions"], "1,2,3,4,5,6,7");

    // A second load (the settings store and the data layer both load) neither
    // migrates again nor fails.
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM _sqlx_migrations"))[0]["n"], 7);
}

TEST_F(SqlFacilityTest, StatementsBindNumberedValuesAndAnswerRowsAndCounts)
{
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    auto inserted = sql("execute", "INSERT INTO tasks (id, prompt, favorite) VALUES ($1, $2, $3)", Json::array({ "t1", "hello'); DROP TABLE tasks; --", true }));
    ASSERT_TRUE(inserted.has_value()) << error_text(inserted);
    EXPECT_EQ((*inserted)["rowsAffected"], 1);
    EXPECT_TRUE((*inserted)["lastInsertId"].is_number_integer());

    auto task = sql("select", "SELECT * FROM tasks WHERE id = $1", Json::array({ "t1" }));
    ASSERT_TRUE(task.has_value()) << error_text(task);
    ASSERT_EQ(task->size(), 1u);
    const auto& row = (*task)[0];
    EXPECT_EQ(row["prompt"], "hello'); DROP TABLE tasks; --");
    EXPECT_EQ(row["status"], "running");
    EXPECT_EQ(row["task_index"], 1);
    EXPECT_EQ(row["favorite"], 1);
    EXPECT_TRUE(row["cost"].is_null());
    EXPECT_EQ(row.begin().key(), "id") << "columns keep the table's order";

    auto message = sql("select",
        "INSERT INTO messages (task_id, type, content, attachments, created_at) VALUES ($1, $2, $3, $4, $5) RETURNING *",
        Json::array({ "t1", "text", nullptr, Json::array({ Json { { "name", "a.png" } } }), "2026-01-02T03:04:05.678Z" }));
    ASSERT_TRUE(message.has_value()) << error_text(message);
    ASSERT_EQ(message->size(), 1u);
    EXPECT_EQ((*message)[0]["task_id"], "t1");
    EXPECT_TRUE((*message)[0]["content"].is_null());
    EXPECT_EQ((*message)[0]["attachments"], R"([{"name":"a.png"}])");
    EXPECT_TRUE((*message)[0]["id"].is_number_integer());

    auto updated = sql("execute", "UPDATE tasks SET prompt = $1 WHERE id = $2", Json::array({ "renamed", "missing" }));
    EXPECT_EQ((*updated)["rowsAffected"], 0);
    auto missing_value = sql("select", "SELECT * FROM tasks WHERE id = $2", Json::array({ "t1" }));
    EXPECT_EQ(error_text(missing_value), "missing value for parameter $2: 1 values given");
}

TEST_F(SqlFacilityTest, DeletingATaskDeletesItsMessagesAndFiles)
{
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    ASSERT_TRUE(sql("execute", "INSERT INTO tasks (id, prompt) VALUES ($1, $2)", Json::array({ "t1", "p" })).has_value());
    ASSERT_TRUE(sql("execute", "INSERT INTO tasks (id, prompt) VALUES ($1, $2)", Json::array({ "t2", "p" })).has_value());
    for (const char* task : { "t1", "t1", "t2" })
        ASSERT_TRUE(sql("execute", "INSERT INTO messages (task_id, type) VALUES ($1, 'text')", Json::array({ task })).has_value());
    ASSERT_TRUE(sql("execute", "INSERT INTO files (task_id, name, type, path) VALUES ($1, 'a', 'text', '/a')", Json::array({ "t1" })).has_value());

    auto deleted = sql("execute", "DELETE FROM tasks WHERE id = $1", Json::array({ "t1" }));
    ASSERT_TRUE(deleted.has_value()) << error_text(deleted);
    EXPECT_EQ((*deleted)["rowsAffected"], 1);
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM messages WHERE task_id = 't1'"))[0]["n"], 0);
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM files"))[0]["n"], 0);
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM messages"))[0]["n"], 1);
}

TEST_F(SqlFacilityTest, RefusesOtherFilesOtherDatabasesAndUnloadedUse)
{
    EXPECT_EQ(error_text(sql("select", "SELECT 1")), "database sqlite:lumendesk.db is not loaded");
    EXPECT_EQ(error_text(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", "sqlite:/etc/other.db" } })),
        "unsupported database sqlite:/etc/other.db: only sqlite:lumendesk.db can be opened");
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());

    auto other = (home.path() / "other.db").native();
    for (const std::string& query : { "ATTACH DATABASE '" + other + "' AS other", "VACUUM INTO '" + other + "'",
                                      std::string("SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')") }) {
        auto refused = sql("execute", query);
        EXPECT_FALSE(refused.has_value()) << query;
    }
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(error_text(sql("execute", "ATTACH DATABASE '" + other + "' AS other")), "not authorized");

    // The page's own schema additions still work.
    EXPECT_TRUE(sql("execute", "ALTER TABLE tasks ADD COLUMN pinned INTEGER DEFAULT 0").has_value());
    EXPECT_FALSE(sql("execute", "ALTER TABLE tasks ADD COLUMN pinned INTEGER DEFAULT 0").has_value());
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:sql|close", Json::object()).has_value());
    EXPECT_EQ(error_text(sql("select", "SELECT 1")), "database sqlite:lumendesk.db is not loaded");
}

TEST_F(SqlFacilityTest, LoadsRacingFromTwoThreadsMigrateOnce)
{
    std::vector<std::future<Result<OrderedJson>>> loads;
    for (int i = 0; i < 4; ++i)
        loads.push_back(std::async(std::launch::async, [&] { return invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }); }));
    for (auto& load : loads) {
        auto result = load.get();
        EXPECT_TRUE(result.has_value()) << error_text(result);
    }
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM _sqlx_migrations"))[0]["n"], 7);
}
