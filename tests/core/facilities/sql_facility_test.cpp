/*
 * Sends the plugin:sql commands to a FacilityHost that works on a real SQLite file in a temporary
 * home. Each test has its own home and host, and load has to come before any statement, which one
 * test confirms by leaving it out. The helper sql waits for the answer; select_noting_where also
 * tells whether it came on the calling thread, which separates reads answered at once from those
 * left to the connection's worker. Two tests open the same file through a second SQLite connection
 * that plays another program. The later tests are about timing and order, so the waits in them are
 * part of the check.
 */
#include "database/migrations.h"
#include "facilities/facility_host.h"
#include "facility_calls.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

using namespace lumendesk;
using lumendesk::testing::as_values;
using lumendesk::testing::error_text;
using lumendesk::testing::invoke_and_wait;
using lumendesk::testing::TempHome;

namespace {

const Json DB = "sqlite:lumendesk.db";

class SqlFacilityTest : public ::testing::Test {
protected:
    // Waits for the answer. The values default to an empty array, so that key is sent with every
    // statement.
    Result<OrderedJson> sql(const char* command, const std::string& query, Json values = Json::array())
    {
        return invoke_and_wait(*host, std::string("plugin:sql|") + command, Json { { "db", DB }, { "query", query }, { "values", values } });
    }

    // Invokes and tells whether the answer came on the calling thread.
    std::pair<Result<OrderedJson>, bool> select_noting_where(const std::string& query, Json values = Json::array())
    {
        struct Answer {
            std::promise<Result<OrderedJson>> result;
            std::thread::id thread;
        };
        // Shared with the callback, because after a timeout this function returns while an answer
        // may still arrive and write to it.
        auto answer = std::make_shared<Answer>();
        auto future = answer->result.get_future();
        host->invoke("plugin:sql|select", Json { { "db", DB }, { "query", query }, { "values", values } },
            lumendesk::testing::own_page(), [answer](Result<OrderedJson> result) {
                // Written before set_value: completing the promise is what makes the thread id
                // visible to the waiting thread.
                answer->thread = std::this_thread::get_id();
                answer->result.set_value(as_values(std::move(result)));
            });
        // Turns an answer that never comes into an ordinary error, so the test fails with a
        // message instead of hanging.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return { Error("no answer within 30 s"), false };
        auto result = future.get();
        // The ids are equal when the callback ran inside invoke and differ when the worker made
        // the call.
        return { std::move(result), answer->thread == std::this_thread::get_id() };
    }

    // Declared first and so destroyed last: the host is gone before the home that holds its
    // database.
    TempHome home;
    PlatformServices services;
    std::unique_ptr<FacilityHost> host = make_facility_host(services);
};

} // namespace

TEST_F(SqlFacilityTest, LoadCreatesTheDatabaseInTheConfigurationFolderAtVersionSeven)
{
    auto file = home.path() / ".config/com.quorvanta.lumendesk/lumendesk.db";
    // Building the host alone must not create the file; load does.
    ASSERT_FALSE(std::filesystem::exists(file));
    auto loaded = invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } });
    ASSERT_TRUE(loaded.has_value()) << error_text(loaded);
    EXPECT_EQ(*loaded, DB);
    EXPECT_TRUE(std::filesystem::exists(file));

    // The inner query sorts first, so the versions are joined in ascending order, and it takes
    // just the migrations marked as successful.
    auto versions = sql("select", "SELECT group_concat(version) AS versions FROM (SELECT version FROM _sqlx_migrations WHERE success ORDER BY version)");
    ASSERT_TRUE(versions.has_value()) << error_text(versions);
    EXPECT_EQ((*versions)[0]["versions"], "1,2,3,4,5,6,7");

    // A second load (the settings store and the data layer both load) neither
    // migrates again nor fails.
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    // Counts every row whether successful or not, so a migration recorded twice would also show.
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM _sqlx_migrations"))[0]["n"], 7);
}

TEST_F(SqlFacilityTest, StatementsBindNumberedValuesAndAnswerRowsAndCounts)
{
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    // The prompt would end the statement and drop the table if it were pasted into the SQL. Bound
    // as a value, it comes back unchanged below.
    auto inserted = sql("execute", "INSERT INTO tasks (id, prompt, favorite) VALUES ($1, $2, $3)", Json::array({ "t1", "hello'); DROP TABLE tasks; --", true }));
    ASSERT_TRUE(inserted.has_value()) << error_text(inserted);
    EXPECT_EQ((*inserted)["rowsAffected"], 1);
    EXPECT_TRUE((*inserted)["lastInsertId"].is_number_integer());

    auto task = sql("select", "SELECT * FROM tasks WHERE id = $1", Json::array({ "t1" }));
    ASSERT_TRUE(task.has_value()) << error_text(task);
    ASSERT_EQ(task->size(), 1u);
    const auto& row = (*task)[0];
    EXPECT_EQ(row["prompt"], "hello'); DROP TABLE tasks; --");
    // Neither status nor task_index was given in the insert, so both values are filled in by the
    // database.
    EXPECT_EQ(row["status"], "running");
    EXPECT_EQ(row["task_index"], 1);
    // SQLite has no boolean type, so the true bound above is read back as the integer 1.
    EXPECT_EQ(row["favorite"], 1);
    EXPECT_TRUE(row["cost"].is_null());
    EXPECT_EQ(row.begin().key(), "id") << "columns keep the table's order";

    // An INSERT with RETURNING is sent as a select, because its rows are wanted and execute
    // answers with counts.
    auto message = sql("select",
        "INSERT INTO messages (task_id, type, content, attachments, created_at) VALUES ($1, $2, $3, $4, $5) RETURNING *",
        Json::array({ "t1", "text", nullptr, Json::array({ Json { { "name", "a.png" } } }), "2026-01-02T03:04:05.678Z" }));
    ASSERT_TRUE(message.has_value()) << error_text(message);
    ASSERT_EQ(message->size(), 1u);
    EXPECT_EQ((*message)[0]["task_id"], "t1");
    EXPECT_TRUE((*message)[0]["content"].is_null());
    // An array or object given as a value is stored as its compact JSON text, and the column comes
    // back as that text, not as a list.
    EXPECT_EQ((*message)[0]["attachments"], R"([{"name":"a.png"}])");
    EXPECT_TRUE((*message)[0]["id"].is_number_integer());

    // An update that matches nothing is a success with a count of 0, not an error.
    auto updated = sql("execute", "UPDATE tasks SET prompt = $1 WHERE id = $2", Json::array({ "renamed", "missing" }));
    EXPECT_EQ((*updated)["rowsAffected"], 0);
    // The number picks the position in the list, so $2 needs a second value even though $1 does
    // not occur. The gap is reported instead of being read as NULL.
    auto missing_value = sql("select", "SELECT * FROM tasks WHERE id = $2", Json::array({ "t1" }));
    EXPECT_EQ(error_text(missing_value), "missing value for parameter $2: 1 values given");
}

// The rows are written as JSON text while they are read: every kind of
// value comes out as the page must read it, whatever bytes the file holds.
TEST_F(SqlFacilityTest, RowsAnswerEveryKindOfValueAsValidJson)
{
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    struct Case {
        const char* what;
        const char* expression; // the column "v"
        Json values;
        // Compared for equality without tolerance, so a float that lost its last digit while being
        // written as text would fail.
        OrderedJson expected;
    };
    // In x'61ff62c3' the bytes 61 and 62 are a and b, ff is never valid in UTF-8, and c3 starts a
    // character that is cut off; ff and c3 each become U+FFFD, the bytes EF BF BD. The expected
    // literal is split before "b" because b is a hex digit and would otherwise join \xBD. 1e308 *
    // 10 overflows to infinity, which JSON cannot express, so null is answered. The blob
    // x'00017fff' gives its bytes as 0, 1, 127 and 255.
    const Case cases[] = {
        { "quotes, backslashes and control characters", "$1", Json::array({ "a\"b\\c\n\t\r\b\f\x01\x1f\x7f/" }),
          "a\"b\\c\n\t\r\b\f\x01\x1f\x7f/" },
        { "characters of every width", "$1", Json::array({ "é知😀\u2028" }), "é知😀\u2028" },
        { "bytes that are not UTF-8", "CAST(x'61ff62c3' AS TEXT)", Json::array(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" },
        { "the largest integers", "$1", Json::array({ INT64_MIN }), INT64_MIN },
        { "fractions keep every digit", "0.1 + 0.2", Json::array(), 0.1 + 0.2 },
        { "the largest float", "1.7976931348623157e308", Json::array(), 1.7976931348623157e308 },
        { "the smallest float", "4.9406564584124654e-324", Json::array(), 4.9406564584124654e-324 },
        { "a float beyond range is null", "1e308 * 10", Json::array(), nullptr },
        { "bytes as a list of numbers", "x'00017fff'", Json::array(), OrderedJson::array({ 0, 1, 127, 255 }) },
        { "no bytes", "x''", Json::array(), OrderedJson::array() },
        { "null", "NULL", Json::array(), nullptr },
    };
    for (const Case& c : cases) {
        // The doubled quotes are SQL's way to put a quote into a name. The second column is thus
        // called name "quoted", and its quotes must be escaped in the JSON key as well.
        auto rows = sql("select", std::string("SELECT ") + c.expression + " AS v, 1 AS \"name \"\"quoted\"\"\"", c.values);
        ASSERT_TRUE(rows.has_value()) << c.what << ": " << error_text(rows);
        EXPECT_EQ(*rows, OrderedJson::array({ OrderedJson { { "v", c.expected }, { "name \"quoted\"", 1 } } })) << c.what;
    }
    // No rows is an empty array, so a caller can go through the answer without a check for null.
    auto none = sql("select", "SELECT 1 AS a WHERE 0");
    ASSERT_TRUE(none.has_value()) << error_text(none);
    EXPECT_EQ(*none, OrderedJson::array());
}

TEST_F(SqlFacilityTest, DeletingATaskDeletesItsMessagesAndFiles)
{
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    ASSERT_TRUE(sql("execute", "INSERT INTO tasks (id, prompt) VALUES ($1, $2)", Json::array({ "t1", "p" })).has_value());
    ASSERT_TRUE(sql("execute", "INSERT INTO tasks (id, prompt) VALUES ($1, $2)", Json::array({ "t2", "p" })).has_value());
    // Two messages for t1 and one for t2, so the counts below tell a deletion limited to t1 from
    // one that clears the table.
    for (const char* task : { "t1", "t1", "t2" })
        ASSERT_TRUE(sql("execute", "INSERT INTO messages (task_id, type) VALUES ($1, 'text')", Json::array({ task })).has_value());
    ASSERT_TRUE(sql("execute", "INSERT INTO files (task_id, name, type, path) VALUES ($1, 'a', 'text', '/a')", Json::array({ "t1" })).has_value());

    auto deleted = sql("execute", "DELETE FROM tasks WHERE id = $1", Json::array({ "t1" }));
    ASSERT_TRUE(deleted.has_value()) << error_text(deleted);
    // Counts the task alone; the two messages and the file that go with it are not included.
    EXPECT_EQ((*deleted)["rowsAffected"], 1);
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM messages WHERE task_id = 't1'"))[0]["n"], 0);
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM files"))[0]["n"], 0);
    // One of the three messages is left, the one that belongs to t2.
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM messages"))[0]["n"], 1);
}

TEST_F(SqlFacilityTest, RefusesOtherFilesOtherDatabasesAndUnloadedUse)
{
    EXPECT_EQ(error_text(sql("select", "SELECT 1")), "database sqlite:lumendesk.db is not loaded");
    EXPECT_EQ(error_text(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", "sqlite:/etc/other.db" } })),
        "unsupported database sqlite:/etc/other.db: only sqlite:lumendesk.db can be opened");
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());

    auto other = (home.path() / "other.db").native();
    // Three ways out of the one database: attaching another file, writing a copy to another path,
    // and loading a library into the process.
    for (const std::string& query : { "ATTACH DATABASE '" + other + "' AS other", "VACUUM INTO '" + other + "'",
                                      std::string("SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')") }) {
        auto refused = sql("execute", query);
        EXPECT_FALSE(refused.has_value()) << query;
    }
    EXPECT_FALSE(std::filesystem::exists(other));
    // This wording is SQLite's own for a statement its authorizer denied, so the refusal does not
    // come from a failed attempt to open the file.
    EXPECT_EQ(error_text(sql("execute", "ATTACH DATABASE '" + other + "' AS other")), "not authorized");

    // The page's own schema additions still work.
    EXPECT_TRUE(sql("execute", "ALTER TABLE tasks ADD COLUMN pinned INTEGER DEFAULT 0").has_value());
    // The column exists by now, so the repeated statement fails, which also shows that the first
    // one took effect.
    EXPECT_FALSE(sql("execute", "ALTER TABLE tasks ADD COLUMN pinned INTEGER DEFAULT 0").has_value());
    // close is sent without a database name. Afterwards a select meets the same error as before
    // the first load.
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:sql|close", Json::object()).has_value());
    EXPECT_EQ(error_text(sql("select", "SELECT 1")), "database sqlite:lumendesk.db is not loaded");
}

TEST_F(SqlFacilityTest, LoadsRacingFromTwoThreadsMigrateOnce)
{
    std::vector<std::future<Result<OrderedJson>>> loads;
    // launch::async forces a thread for each of the four loads; the default policy could run them
    // one after another inside get.
    for (int i = 0; i < 4; ++i)
        loads.push_back(std::async(std::launch::async, [&] { return invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }); }));
    for (auto& load : loads) {
        auto result = load.get();
        EXPECT_TRUE(result.has_value()) << error_text(result);
    }
    // Seven rows for seven migrations: had two loads both migrated, there would be more rows or
    // one of the loads would have failed.
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM _sqlx_migrations"))[0]["n"], 7);
}

// The host opens the database ahead of the page's first load: the page's
// statements queue behind that opening and find the database migrated once.
// An opening ahead that failed is not remembered: the page's own load meets
// the failure (with its message) and tries again.
TEST_F(SqlFacilityTest, AnOpeningAheadServesTheFirstLoadAndAFailedOneLeavesTheLoadItsOwnTry)
{
    host->prepare();
    // Sent right after prepare without waiting for it, so the load may arrive while the opening is
    // still under way.
    auto loaded = invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } });
    ASSERT_TRUE(loaded.has_value()) << error_text(loaded);
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM _sqlx_migrations"))[0]["n"], 7);

    // A folder in the way of the file, then gone.
    auto blocked = home.path() / "blocked";
    // Makes a folder with the database's file name, which SQLite cannot open as a file.
    std::filesystem::create_directories(blocked / "lumendesk.db");
    FacilityHostOptions options;
    options.database_path = [blocked]() -> Result<std::filesystem::path> { return blocked / "lumendesk.db"; };
    auto other = make_facility_host(services, std::move(options));
    other->prepare();
    auto refused = invoke_and_wait(*other, "plugin:sql|load", Json { { "db", DB } });
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(error_text(refused).find("Failed to open database"), std::string::npos) << error_text(refused);
    // Clears the obstacle without building a new host, so the next load shows that the same host
    // can recover.
    std::filesystem::remove_all(blocked / "lumendesk.db");
    auto retried = invoke_and_wait(*other, "plugin:sql|load", Json { { "db", DB } });
    EXPECT_TRUE(retried.has_value()) << error_text(retried);
    EXPECT_TRUE(std::filesystem::is_regular_file(blocked / "lumendesk.db"));
}

// A short read on an idle connection is answered on the calling thread; a
// write, a read that takes long and a read queued behind other work give the
// same answers they always gave.
TEST_F(SqlFacilityTest, ShortReadsOfAnIdleConnectionAnswerAtOnceAndEverythingElseKeepsItsOrder)
{
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    ASSERT_TRUE(sql("execute", "INSERT INTO tasks (id, prompt) VALUES ('t1', 'p')").has_value());

    // The worker may still be letting go of the connection right after an
    // answer; the connection is idle a moment later.
    bool at_once = false;
    // Up to 100 tries, 1 ms apart, and one quick answer is enough. The rows are checked on every
    // try, whichever thread answered.
    for (int attempt = 0; attempt < 100 && !at_once; ++attempt) {
        auto [rows, quick] = select_noting_where("SELECT id FROM tasks WHERE id = $1", Json::array({ "t1" }));
        ASSERT_TRUE(rows.has_value()) << error_text(rows);
        EXPECT_EQ(*rows, OrderedJson::parse(R"([{"id":"t1"}])"));
        at_once = quick;
        if (!at_once)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(at_once) << "a short select on an idle connection waits for the worker";

    struct Case {
        const char* what;
        std::string query;
        Json values;
        const char* rows; // the answer, as JSON text, or the error text
    };
    const Case cases[] = {
        { "a write that returns rows runs exactly once", "INSERT INTO tasks (id, prompt) VALUES ($1, 'p') RETURNING id", Json::array({ "t2" }),
          R"([{"id":"t2"}])" },
        { "a write behind a WITH clause too", "WITH v(x) AS (VALUES ($1)) INSERT INTO tasks (id, prompt) SELECT x, 'p' FROM v WHERE true RETURNING id",
          Json::array({ "t3" }), R"([{"id":"t3"}])" },
        { "a setting of the connection", "PRAGMA busy_timeout = 1234", Json::array(), R"([{"timeout":1234}])" },
        { "which stays set", "PRAGMA busy_timeout", Json::array(), R"([{"timeout":1234}])" },
        { "a long read answers every row",
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) SELECT count(*) AS c, max(i) AS m FROM n",
          Json::array(), R"([{"c":1000000,"m":1000000}])" },
        { "two statements", "SELECT 1 AS a; SELECT 2 AS b", Json::array(), R"([{"a":1},{"b":2}])" },
        { "a column name twice keeps its first place and its last value", "SELECT 1 AS a, 2 AS b, 3 AS a", Json::array(),
          R"([{"a":3,"b":2}])" },
        { "a failing read keeps its text", "SELECT missing_column FROM tasks", Json::array(), "no such column: missing_column" },
        { "missing values keep their text", "SELECT * FROM tasks WHERE id = $1", Json::array(), "missing value for parameter $1: 0 values given" },
    };
    for (const Case& c : cases) {
        auto [answer, quick] = select_noting_where(c.query, c.values);
        // A row that expects JSON but meets an error, or the other way round, fails in the
        // comparison, since the two texts differ.
        if (answer)
            EXPECT_EQ(json_compact(*answer), c.rows) << c.what;
        else
            EXPECT_EQ(answer.error().message(), c.rows) << c.what;
    }
    // One row each for t2 and t3. A write begun on the calling thread and then repeated by the
    // worker would fail or raise this count.
    EXPECT_EQ((*sql("select", "SELECT count(*) AS n FROM tasks WHERE id IN ('t2', 't3')"))[0]["n"], 2);

    // Calls sent without waiting are answered in the order sent, and each
    // read sees the writes sent before it.
    std::vector<std::string> order;
    // Answers may come on this thread or on the worker, so the list needs a lock.
    std::mutex order_mutex;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 20; ++i) {
        auto promise = std::make_shared<std::promise<void>>();
        done.push_back(promise->get_future());
        const bool write = i % 2 == 0;
        // i / 2 pairs each write with the read after it: calls 6 and 7 both use "o3", and call 7
        // must count exactly one row.
        Json args { { "db", DB }, { "values", Json::array({ "o" + std::to_string(i / 2) }) } };
        args["query"] = write ? "INSERT INTO tasks (id, prompt) VALUES ($1, 'p')" : "SELECT count(*) AS n FROM tasks WHERE id = $1";
        // The callback refers to order and its mutex by reference, while the promise is shared so
        // that it lasts until the answer comes.
        host->invoke(write ? "plugin:sql|execute" : "plugin:sql|select", args, lumendesk::testing::own_page(),
            [&, i, write, promise](Result<OrderedJson> answer) {
                auto result = as_values(std::move(answer));
                std::lock_guard lock(order_mutex);
                // Adds the bare number when the answer is right and a longer text when it is not,
                // so the comparison at the end checks order and content together. A failed answer
                // stops the condition before the row is read.
                order.push_back(std::to_string(i) + (result && (write || (*result)[0]["n"] == 1) ? "" : " wrong: " + error_text(result)));
                promise->set_value();
            });
    }
    // Waits for all twenty answers before order is read without the lock.
    for (auto& future : done)
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], std::to_string(i));
}

// Statements run on the connection's worker, preparing included: one that
// is a single long instruction, or that takes long to prepare, leaves the
// caller (the window's thread) free at once, and is answered afterwards.
TEST_F(SqlFacilityTest, LongStatementsAndLongPreparationsLeaveTheCallerFreeAtOnce)
{
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    // Long to prepare, quick to run: the list is never looked at.
    std::string many_values = "SELECT count(*) AS n FROM (SELECT 1 WHERE 0 AND 1 IN (0";
    // Adds 1 to 199999 behind the 0 already in the list, which makes a statement of well over a
    // million characters for SQLite to parse.
    for (int i = 1; i < 200000; ++i)
        many_values += "," + std::to_string(i);
    many_values += "))";
    struct Case {
        const char* what;
        std::string query;
        const char* answer;
        // Comes last and has a default, so rows without parameters can leave it out.
        Json values = Json::array();
    };
    // A read that was quick with a small value is still one long
    // instruction with a large one.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(sql("select", "SELECT length(randomblob($1)) AS n", Json::array({ 10 })).has_value());
    // The second row repeats the text that was just run three times with the value 10, so how
    // quick a statement was earlier must not decide where it runs now.
    const Case cases[] = {
        { "one long instruction", "SELECT length(randomblob(100000000)) AS n", R"([{"n":100000000}])" },
        { "a repeated read with a larger value", "SELECT length(randomblob($1)) AS n", R"([{"n":100000000}])", Json::array({ 100000000 }) },
        { "a long preparation", many_values, R"([{"n":0}])" },
    };
    for (const Case& c : cases) {
        // Tells the callback whether invoke has returned. It is atomic because this thread sets it
        // and the worker reads it.
        std::atomic<bool> returned { false };
        std::promise<std::pair<Result<OrderedJson>, bool>> answer;
        auto future = answer.get_future();
        host->invoke("plugin:sql|select", Json { { "db", DB }, { "query", c.query }, { "values", c.values } },
            lumendesk::testing::own_page(), [&](Result<OrderedJson> result) { answer.set_value({ as_values(std::move(result)), returned.load() }); });
        // Set straight after invoke. The statements must take clearly longer than this gap, or a
        // worker that behaves correctly could still read false; keep that in mind when making them
        // smaller.
        returned = true;
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.what;
        auto [result, after_return] = future.get();
        ASSERT_TRUE(result.has_value()) << c.what << ": " << error_text(result);
        EXPECT_EQ(json_compact(*result), c.answer) << c.what;
        // False would mean that the callback ran inside invoke, with the caller held up for the
        // whole statement.
        EXPECT_TRUE(after_return) << c.what << " was answered before the call returned";
    }
}

// A read that cannot take its lock at once (another program is writing to
// the file) is left to the worker, which waits for the lock as before.
TEST_F(SqlFacilityTest, AReadBlockedByAnotherProgramsLockWaitsOnTheWorker)
{
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    ASSERT_TRUE(sql("execute", "INSERT INTO tasks (id, prompt) VALUES ('t1', 'p')").has_value());

    sqlite3* other = nullptr;
    auto file = home.path() / ".config/com.quorvanta.lumendesk/lumendesk.db";
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // The exclusive transaction stays open with its update uncommitted, so the read below can
    // neither start at once nor see the new text yet.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE tasks SET prompt = 'changed'", nullptr, nullptr, nullptr), SQLITE_OK);
    // Commits from another thread after 300 ms, because this one is waiting for the read by then.
    // After this the connection is used by that thread alone.
    auto release = std::async(std::launch::async, [other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    const auto started = std::chrono::steady_clock::now();
    auto [rows, quick] = select_noting_where("SELECT prompt FROM tasks WHERE id = 't1'");
    const auto waited = std::chrono::steady_clock::now() - started;
    // Waits until the second connection is closed, before an assertion can leave the test.
    release.get();
    ASSERT_TRUE(rows.has_value()) << error_text(rows);
    // The old text "p" here would mean that the read had not waited for the commit.
    EXPECT_EQ((*rows)[0]["prompt"], "changed");
    // The answer has to come from the worker, so the wait for the lock is not spent on the calling
    // thread.
    EXPECT_FALSE(quick);
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the connection's busy timeout is kept";
}

// A read sent again and again gives what the file holds at that moment:
// after the page's own writes, after another program's, and after waiting
// for another program's lock; settings sent as selects take effect each time.
TEST_F(SqlFacilityTest, ARepeatedReadSeesEveryChangeOfTheData)
{
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:sql|load", Json { { "db", DB } }).has_value());
    ASSERT_TRUE(sql("execute", "INSERT INTO tasks (id, prompt) VALUES ('t1', 'first')").has_value());
    const std::string read = "SELECT prompt FROM tasks WHERE id = $1";
    // Gives the text of a failure instead of throwing, so a mismatch in the comparison shows its
    // reason.
    auto prompt = [&]() -> std::string {
        auto rows = sql("select", read, Json::array({ "t1" }));
        return rows && rows->size() == 1 ? (*rows)[0]["prompt"].get<std::string>() : "failed: " + error_text(rows);
    };
    // Five reads with the same text and value: the first must notice the change, and the others
    // must not fall back to an older result.
    auto repeat = [&](const std::string& expected, const char* what) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(prompt(), expected) << what << ", read " << i;
    };
    repeat("first", "before any change");

    ASSERT_TRUE(sql("execute", "UPDATE tasks SET prompt = 'second' WHERE id = 't1'").has_value());
    repeat("second", "after the page's write");

    sqlite3* other = nullptr;
    auto file = home.path() / ".config/com.quorvanta.lumendesk/lumendesk.db";
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // Without BEGIN the update is committed when this call returns, so the reads that follow must
    // already see it, although the host's own connection wrote nothing.
    ASSERT_EQ(sqlite3_exec(other, "UPDATE tasks SET prompt = 'third'", nullptr, nullptr, nullptr), SQLITE_OK);
    repeat("third", "after another program's write");

    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE tasks SET prompt = 'fourth'", nullptr, nullptr, nullptr), SQLITE_OK);
    auto release = std::async(std::launch::async, [other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    // Sent while the lock is still held. An answer of "third" would be the state before the
    // commit.
    EXPECT_EQ(prompt(), "fourth") << "a read behind another program's lock waits for it";
    // The second connection has committed and closed after this, so the reads that follow meet no
    // lock.
    release.get();
    repeat("fourth", "after the lock");

    // The same OFF text is sent twice with ON in between. If the repeat were answered without
    // being run, the setting would still be on and the next check would read 1 instead of 0.
    for (const char* setting : { "PRAGMA foreign_keys = OFF", "PRAGMA foreign_keys = ON", "PRAGMA foreign_keys = OFF" })
        ASSERT_TRUE(sql("select", setting).has_value()) << setting;
    EXPECT_EQ(json_compact(*sql("select", "PRAGMA foreign_keys")), R"([{"foreign_keys":0}])");
    ASSERT_TRUE(sql("select", "PRAGMA foreign_keys = ON").has_value());
}
