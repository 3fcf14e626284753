#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "user_data_migration/migration_locations.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// One copied source path of a backup.
struct BackupEntry {
    std::string source_path;
    std::string backup_path;
    std::uint64_t file_count = 0;
    std::uint64_t total_size = 0;

    bool operator==(const BackupEntry&) const = default;
};

struct BackupResult {
    std::string folder_name; // the name alone, not a path
    std::vector<BackupEntry> entries;
};

// The entry as it appears in manifest.json and in the "backup.completed"
// event: keys backup_path, file_count, source_path, total_size.
Json backup_entry_json(const BackupEntry& entry);

// True when the file name ends with ".db-wal" or ".db-shm" (case-sensitive).
bool is_db_side_file(const std::filesystem::path& path);

// Copies every discovered source into a new folder "pre-install-%Y%m%d-%H%M%S"
// (local time; "-1", "-2", ... when the name is taken) under `backups`, in
// replacing mode, and writes its manifest.json last.
Result<BackupResult> backup_existing_user_data(const std::filesystem::path& backups, const LegacyLocations& locations,
                                               const DiscoveredSources& sources, std::string_view app_version,
                                               std::string_view migration_id, const MigrationClock& clock = now);

// A finished backup (one with its manifest) made for this application
// version, read back so a retried run need not copy everything again.
std::optional<BackupResult> read_finished_backup(const std::filesystem::path& backups, std::string_view folder_name,
                                                 std::string_view app_version);

} // namespace lumendesk
