#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumendesk {

enum class MigrationKind { Up, Down };

struct SqlMigration {
    std::int64_t version;
    std::string description;
    std::string sql;
    MigrationKind kind;
};

inline constexpr const char* DATABASE_URL = "sqlite:lumendesk.db";
inline constexpr const char* DATABASE_FILE_NAME = "lumendesk.db";

// The seven schema migrations of lumendesk.db, in order of application: the
// files database/migrations/NNNN_description.sql, compiled in by the build.
// The texts are part of the stored format (their checksums are recorded), so
// they must never change, not even by one space.
std::vector<SqlMigration> database_migrations();

} // namespace lumendesk
