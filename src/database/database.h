#pragma once

#include "common/result.h"
#include "database/migrations.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace lumendesk {

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// Opens (creating when missing) a database file with the connection policy
// every connection of ours uses: foreign keys enforced, defensive mode on,
// extension loading off, and ATTACH/DETACH refused so a statement from the
// page cannot reach another file. The connection takes no lock of its own
// on each call: its user lets one thread at a time use it.
Result<SqliteHandle> open_database(const std::filesystem::path& file);

// The path of lumendesk.db in the per-user configuration folder.
Result<std::filesystem::path> default_database_path();

// SHA-384 of a migration's text, as stored in the bookkeeping table.
std::vector<unsigned char> migration_checksum(const std::string& sql);

// Brings the database up to date: reads (or creates) the bookkeeping table
// `_sqlx_migrations`, refuses a database with a failed or modified migration,
// and applies the missing migrations in one transaction, each together with
// its bookkeeping row in a savepoint of its own (a failing one leaves those
// before it applied).
VoidResult apply_migrations(sqlite3* db, const std::vector<SqlMigration>& migrations);

// Executes SQL text without parameters; the error text is SQLite's message.
VoidResult execute_sql(sqlite3* db, const std::string& sql);

} // namespace lumendesk
