#pragma once

#include "database/database.h"
#include "facilities/facility.h"
#include "facilities/work_queue.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace lumendesk {

// The SQL facility. Commands and shapes:
//   load    {db: "sqlite:lumendesk.db"}            → the db text; opens the file in the
//                                                     per-user configuration folder and
//                                                     applies the missing migrations
//   execute {db, query, values?: [..]}             → {rowsAffected, lastInsertId}
//   select  {db, query, values?: [..]}             → [{column: value, ...}, ...] (RETURNING too)
//   close   {db?}                                  → true (without db: every database)
// Parameters are $1…$N (also ?N), bound by number from `values`: null → NULL,
// true/false → 1/0, numbers, texts, and lists/objects as their JSON text.
// Columns come back as numbers, texts, null, or a list of bytes for a BLOB;
// the rows of a select are written as JSON text while they are read and
// answered as such (json_text_answer), never as a tree of values.
// Only that one database URL is served; its connection lives on a worker
// thread of its own that runs every statement (and prepares it) in the order
// they arrive. A select that finds the connection idle waits a moment for its
// answer and gives it itself: a short read is back without a trip through the
// main loop, and the caller is never held longer than ANSWER_WAIT.
// The one exception is a repeated read: a read-only statement the worker has
// already prepared and run within QUICK_MEASURE, sent again with the same
// values on the same data (no write since, nothing changed in the file) and
// finding the connection idle, runs once more on the calling thread itself;
// it is stopped after QUICK_BUDGET, or when it would wait for another
// program's lock, and then left to the worker.
class SqlFacility final : public Facility {
public:
    using PathResolver = std::function<Result<std::filesystem::path>()>;

    // The longest the calling thread waits for an answer before leaving it
    // to the worker to give.
    static constexpr std::chrono::microseconds ANSWER_WAIT { 1000 };
    // The longest a read may have taken on the worker to be run again on the
    // calling thread, and how long such a run may go on there.
    static constexpr std::chrono::microseconds QUICK_MEASURE { 2000 };
    static constexpr std::chrono::microseconds QUICK_BUDGET { 4000 };

    explicit SqlFacility(std::vector<SqlMigration> migrations, PathResolver database_path = default_database_path);
    ~SqlFacility() override;

    void call(FacilityCall call, Reply reply) override;
    // Runs the work of "load" now, answered to nobody: a later load finds the
    // database open, or, should this opening fail, tries again itself.
    void open_ahead();

private:
    struct Connection;
    struct Handoff;

    // Runs a repeated read on the calling thread when it may (see above);
    // nothing when the worker is to run it.
    std::optional<Result<OrderedJson>> run_quick(const std::string& query, const Json& values);

    enum class Wait { WhenIdle, Never };
    // Runs the job on the worker and answers its result; with
    // Wait::WhenIdle the caller waits for it up to ANSWER_WAIT when no other
    // job is ahead.
    void queue(Reply reply, std::function<Result<OrderedJson>()> job, Wait wait = Wait::Never);
    // The work of "load": opens the file and applies the missing migrations,
    // unless the database is open already. On the worker only.
    Result<OrderedJson> load();

    std::vector<SqlMigration> m_migrations;
    PathResolver m_database_path;
    std::shared_ptr<Connection> m_connection;
    std::unique_ptr<WorkQueue> m_worker;
};

// One short run of a cached read on the worker: what it ran with and on.
struct MeasuredRead {
    Json values;
    std::uint64_t writes = 0; // the connection's count of other statements then
    unsigned data_version = 0; // the file's, as the pager saw it then
};

// The prepared statements of one connection, by their text, most recently
// used first: the page sends the same few queries over and over.
class StatementCache {
public:
    static constexpr size_t CAPACITY = 32;

    ~StatementCache();
    // Reset and without bindings, ready to run; null when not cached.
    sqlite3_stmt* find(const std::string& sql);
    // Takes ownership; answers the statement.
    sqlite3_stmt* insert(const std::string& sql, sqlite3_stmt* statement);
    // The cached statement and its last short run, without using it: null
    // when the text is not cached.
    struct Entry {
        sqlite3_stmt* statement;
        std::optional<MeasuredRead>& measured;
    };
    std::optional<Entry> look_up(const std::string& sql);
    void clear();

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    using CachedStatement = std::unique_ptr<sqlite3_stmt, Finalizer>;
    struct Cached {
        std::string sql;
        CachedStatement statement;
        std::optional<MeasuredRead> measured;
    };
    std::list<Cached> m_entries;
};

// Runs the statements of `query` (one or more) with the values bound by
// number; with `collect_rows` the rows of every statement that returns any,
// as a JSON text answer, else {rowsAffected, lastInsertId}. A query of a single statement is kept
// in `cache` when one is given.
Result<OrderedJson> run_sql(sqlite3* db, const std::string& query, const Json& values, bool collect_rows,
                            StatementCache* cache = nullptr);

} // namespace lumendesk
