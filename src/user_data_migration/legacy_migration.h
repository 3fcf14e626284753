#pragma once

#include "common/result.h"
#include "user_data_migration/migration_locations.h"
#include "user_data_migration/migration_state.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

struct LegacyMigrationOptions {
    MigrationClock clock = now;
    // The backup folder of an earlier run for this version that failed after
    // its backup was finished; used instead of copying everything again.
    std::optional<std::string> reusable_backup;
    // Told of every state that was written, in order (progress display).
    std::function<void(const MigrationState&)> state_written;
};

// One migration run: discovery, backup, copying without overwriting,
// validation. Rewrites the state file after every change of status and
// appends an event after every finished stage; `state` holds what was
// last written.
VoidResult migrate_legacy_user_data(const LegacyLocations& locations, const MigrationFolders& folders,
                                    MigrationState& state, std::string_view migration_id,
                                    std::string_view app_version, const LegacyMigrationOptions& options = {});

// The folders searched for earlier data: configuration, data and local data
// folder of the identifier, absent ones and repeats left out.
std::vector<std::filesystem::path> dedupe_legacy_roots(const LegacyLocations& locations);

// Adds the path to the source's list unless a path with the same key is there.
void record_source_key(DiscoveredSources& sources, const std::string& name, const std::filesystem::path& path);

// Comparison key: display text, backslashes as slashes, ASCII letters lower-cased.
std::string normalize_path_key(const std::filesystem::path& path);

} // namespace lumendesk
