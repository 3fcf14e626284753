/*
 * Opens SQLite connections under one set of settings and brings their schema up to date from a
 * list of migrations. open_database gives the handle whose connection a caller can pass to
 * apply_migrations, which compares the recorded versions and checksums with the list before it
 * runs what is missing. Statements that carry parameters or return rows go through prepare, plain
 * SQL text through execute_sql. Both copy SQLite's message into an Error at once, because a later
 * call on the connection may overwrite it.
 */
#include "database/database.h"

#include "common/paths.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <optional>

namespace lumendesk {

namespace {

// IF NOT EXISTS lets apply_migrations run this on each call and leave an existing table and its
// rows alone.
constexpr const char* BOOKKEEPING_TABLE = R"sql(
CREATE TABLE IF NOT EXISTS _sqlx_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
);
)sql";

// SQLite asks this while it compiles a statement, so a denied ATTACH fails at that point and never
// runs.
int refuse_attach(void*, int action, const char*, const char*, const char*, const char*)
{
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH)
        return SQLITE_DENY;
    return SQLITE_OK;
}

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Result<Statement> prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    // The -1 reads the text up to its NUL, and only the first statement in it is compiled. On
    // failure raw is null, so there is nothing to finalize.
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return Error(sqlite3_errmsg(db));
    return Statement(raw);
}

struct AppliedMigration {
    bool success;
    std::vector<unsigned char> checksum;
};

Result<std::map<std::int64_t, AppliedMigration>> read_applied(sqlite3* db)
{
    auto statement = prepare(db, "SELECT version, success, checksum FROM _sqlx_migrations ORDER BY version");
    if (!statement)
        return statement.error();
    std::map<std::int64_t, AppliedMigration> applied;
    int rc;
    while ((rc = sqlite3_step(statement->get())) == SQLITE_ROW) {
        // The blob belongs to SQLite and is not valid past the next step, so its bytes are copied
        // into the record.
        auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement->get(), 2));
        int size = sqlite3_column_bytes(statement->get(), 2);
        applied[sqlite3_column_int64(statement->get(), 0)] = {
            sqlite3_column_int(statement->get(), 1) != 0,
            std::vector<unsigned char>(bytes, bytes + size),
        };
    }
    // The loop ends on an error too; without this check a read cut short would pass for a shorter
    // table, and migrations already applied would count as missing.
    if (rc != SQLITE_DONE)
        return Error(sqlite3_errmsg(db));
    return applied;
}

} // namespace

void SqliteCloser::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

Result<SqliteHandle> open_database(const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return Error("Failed to create " + path_text(file.parent_path()) + ": " + ec.message());
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can hand back a connection even when opening fails, so the handle owns it before rc
    // is looked at; raw stays usable for the message below.
    SqliteHandle db(raw);
    if (rc != SQLITE_OK)
        return Error("Failed to open database " + path_text(file) + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    sqlite3_busy_timeout(raw, 5000);
    if (auto fk = execute_sql(raw, "PRAGMA foreign_keys = ON;"); !fk)
        return fk.error();
    sqlite3_set_authorizer(raw, refuse_attach, nullptr);
    return db;
}

Result<std::filesystem::path> default_database_path()
{
    auto folder = config_dir();
    if (!folder)
        return Error("Unable to determine home directory");
    return *folder / DATABASE_FILE_NAME;
}

std::vector<unsigned char> migration_checksum(const std::string& sql)
{
    // Starts at the largest digest size and is cut to the length written, 48 bytes for SHA-384, so
    // that it compares equal to a stored checksum.
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(sql.data(), sql.size(), digest.data(), &length, EVP_sha384(), nullptr);
    digest.resize(length);
    return digest;
}

VoidResult execute_sql(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    // The text may hold several statements. They run in order up to the first that fails, and
    // those before it are not undone here: that is left to the caller's transaction or savepoint.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return Error(text);
    }
    return {};
}

VoidResult apply_migrations(sqlite3* db, const std::vector<SqlMigration>& migrations)
{
    if (auto created = execute_sql(db, BOOKKEEPING_TABLE); !created)
        return Error("Failed to prepare migration bookkeeping: " + created.error().message());
    auto applied = read_applied(db);
    if (!applied)
        return Error("Failed to read applied migrations: " + applied.error().message());

    // Goes over the whole table, so a failed row stops the run even when its version is not in the
    // list.
    for (const auto& [version, record] : *applied) {
        if (!record.success)
            return Error("migration " + std::to_string(version) + " is partially applied; fix and remove row from `_sqlx_migrations` table");
    }
    for (const auto& migration : migrations) {
        auto found = applied->find(migration.version);
        if (found != applied->end() && found->second.checksum != migration_checksum(migration.sql))
            return Error("migration " + std::to_string(migration.version) + " was previously applied but has been modified");
    }

    // Keeps the order of the list. With versions 1 to 5 recorded and 1 to 7 listed, 6 and 7 are
    // pending.
    std::vector<const SqlMigration*> pending;
    for (const auto& migration : migrations) {
        if (migration.kind == MigrationKind::Up && !applied->count(migration.version))
            pending.push_back(&migration);
    }
    if (pending.empty())
        return {};

    // All missing migrations go in one transaction, each inside a savepoint
    // of its own with its bookkeeping row: a fresh database commits (and
    // flushes to disk) once instead of twice per migration. A migration that
    // fails rolls back to its savepoint alone; those before it are committed,
    // as when each had a transaction of its own.
    const std::string first = std::to_string(pending.front()->version);
    // IMMEDIATE asks for the write lock here instead of at the first write, so a lock held
    // elsewhere stops the run before a migration has begun.
    if (auto begun = execute_sql(db, "BEGIN IMMEDIATE;"); !begun)
        return Error("while executing migration " + first + ": " + begun.error().message());
    // Kept instead of returned at once, so that the commit below is still reached: when 6 succeeds
    // and 7 fails, 6 is committed and the error names 7.
    std::optional<Error> failure;
    for (const SqlMigration* migration : pending) {
        const std::string version = std::to_string(migration->version);
        const std::string savepoint = "migration_" + version;
        auto started = std::chrono::steady_clock::now();
        if (auto opened = execute_sql(db, "SAVEPOINT " + savepoint + ";"); !opened) {
            failure = Error("while executing migration " + version + ": " + opened.error().message());
            break;
        }
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE has to follow it.
        auto fail = [&](const std::string& reason) {
            (void)execute_sql(db, "ROLLBACK TO " + savepoint + "; RELEASE " + savepoint + ";");
            failure = Error("while executing migration " + version + ": " + reason);
        };
        if (auto ran = execute_sql(db, migration->sql); !ran) {
            fail(ran.error().message());
            break;
        }
        // Written inside the savepoint, so the schema change and its record are kept or undone
        // together. The time stays at -1 if the update below fails.
        auto insert = prepare(db, "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) VALUES (?1, ?2, TRUE, ?3, -1)");
        if (!insert) {
            fail(insert.error().message());
            break;
        }
        auto checksum = migration_checksum(migration->sql);
        sqlite3_bind_int64(insert->get(), 1, migration->version);
        sqlite3_bind_text(insert->get(), 2, migration->description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert->get(), 3, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert->get()) != SQLITE_DONE) {
            // The message becomes a std::string before fail starts its rollback, which could
            // replace it.
            fail(sqlite3_errmsg(db));
            break;
        }
        insert = Statement();
        // The time is bookkeeping only: a failure to record it fails nothing.
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
        if (auto update = prepare(db, "UPDATE _sqlx_migrations SET execution_time = ?1 WHERE version = ?2")) {
            sqlite3_bind_int64(update->get(), 1, elapsed);
            sqlite3_bind_int64(update->get(), 2, migration->version);
            sqlite3_step(update->get());
        }
        if (auto released = execute_sql(db, "RELEASE " + savepoint + ";"); !released) {
            fail(released.error().message());
            break;
        }
    }
    // An error that ended the whole transaction (SQLite rolls back on some,
    // a full disk say) leaves nothing to commit.
    if (!sqlite3_get_autocommit(db)) {
        if (auto committed = execute_sql(db, "COMMIT;"); !committed) {
            (void)execute_sql(db, "ROLLBACK;");
            // A failed commit loses the whole batch, so the error names the first pending version.
            return Error("while executing migration " + first + ": " + committed.error().message());
        }
    }
    if (failure)
        return *failure;
    return {};
}

} // namespace lumendesk
