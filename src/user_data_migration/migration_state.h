#pragma once

#include "common/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

inline constexpr std::string_view MIGRATION_STATUS_DISCOVERING = "discovering";
inline constexpr std::string_view MIGRATION_STATUS_BACKING_UP = "backing_up";
inline constexpr std::string_view MIGRATION_STATUS_MIGRATING = "migrating";
inline constexpr std::string_view MIGRATION_STATUS_VALIDATING = "validating";
inline constexpr std::string_view MIGRATION_STATUS_READY = "ready";
inline constexpr std::string_view MIGRATION_STATUS_FAILED_RECOVERABLE = "failed_recoverable";

// What state.json remembers between starts. A default-constructed value is
// the empty state.
struct MigrationState {
    std::string app_version;
    std::string migration_id;
    std::string status;
    std::map<std::string, std::vector<std::string>> discovered_sources;
    std::vector<std::string> completed_backups;
    std::vector<std::string> completed_migrations;
    std::optional<std::string> last_failure;
    std::optional<std::string> last_success_at;

    bool operator==(const MigrationState&) const = default;
};

// The file text: pretty JSON, keys in declared order, absent fields as
// null, no line feed after the closing brace.
std::string migration_state_text(const MigrationState& state);

// Parses the file text; the error is the reader's own message
// ("missing field `status` at line 3 column 1", ...).
Result<MigrationState> parse_migration_state(std::string_view text);

// Writes the whole file through a temporary file and a rename, creating the
// folders above it. Errors: "Failed to create {}: {}", "Failed to write state {}: {}".
VoidResult write_migration_state(const std::filesystem::path& file, const MigrationState& state);

// Errors: "Failed to read state {}: {}" (missing, unreadable, not UTF-8),
// "Failed to parse state {}: {}".
Result<MigrationState> read_migration_state(const std::filesystem::path& file);

} // namespace lumendesk
