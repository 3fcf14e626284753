/*
 * Converts the migration state to and from JSON text and keeps it in a file. One field table
 * serves both directions, so the parser looks for the keys the writer puts out. Writing creates
 * the parent folder and then replaces the file; reading loads the bytes, checks their encoding and
 * parses them, and a failure at any step is reported with the path.
 */
#include "user_data_migration/migration_state.h"

#include "common/atomic_file.h"
#include "common/paths.h"
#include "common/strict_json.h"
#include "common/whole_file.h"

#include <tuple>

// Has to stand before the calls of to_pretty and parse below, because a specialization must be
// declared before its first use.
template <>
struct lumendesk::strict_json::RecordFields<lumendesk::MigrationState> {
    static constexpr std::string_view name = "MigrationState";
    // The order here is the key order of the file. Renaming a required key makes state files
    // already on disk fail to parse.
    static constexpr auto fields = std::tuple {
        required_field("app_version", &MigrationState::app_version),
        required_field("migration_id", &MigrationState::migration_id),
        required_field("status", &MigrationState::status),
        required_field("discovered_sources", &MigrationState::discovered_sources),
        required_field("completed_backups", &MigrationState::completed_backups),
        required_field("completed_migrations", &MigrationState::completed_migrations),
        optional_field("last_failure", &MigrationState::last_failure),
        optional_field("last_success_at", &MigrationState::last_success_at),
    };
};

namespace lumendesk {

std::string migration_state_text(const MigrationState& state)
{
    return strict_json::to_pretty(state);
}

Result<MigrationState> parse_migration_state(std::string_view text)
{
    return strict_json::parse<MigrationState>(text);
}

VoidResult write_migration_state(const std::filesystem::path& file, const MigrationState& state)
{
    auto folder = file.parent_path();
    // A bare name such as "state.json" has an empty parent, and there is no folder to create.
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return Error("Failed to create " + path_text(folder) + ": " + ec.message());
    }
    // Replaced in one rename, so a start cut short mid-write keeps the
    // previous state instead of a truncated file.
    if (auto written = write_file_atomic(file, migration_state_text(state)); !written)
        return Error("Failed to write state " + path_text(file) + ": " + written.error().message());
    return {};
}

Result<MigrationState> read_migration_state(const std::filesystem::path& file)
{
    auto text = read_whole_file(file);
    // Bad bytes become a read error here, so they are reported as "Failed to read state" and do
    // not reach the parser.
    if (text && !is_valid_utf8(*text))
        text = Error("stream did not contain valid UTF-8");
    if (!text)
        return Error("Failed to read state " + path_text(file) + ": " + text.error().message());
    auto state = parse_migration_state(*text);
    if (!state)
        return Error("Failed to parse state " + path_text(file) + ": " + state.error().message());
    return state;
}

} // namespace lumendesk
