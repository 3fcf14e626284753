#pragma once

#include "common/clock.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumendesk {

// The data folder and the five folders inside it that the migration uses.
struct MigrationFolders {
    std::filesystem::path data;
    std::filesystem::path logs;
    std::filesystem::path backups;
    std::filesystem::path migrations;
    std::filesystem::path knowledge;
    std::filesystem::path db;

    std::filesystem::path state_file() const { return migrations / "state.json"; }
};

MigrationFolders migration_folders_in(const std::filesystem::path& home);

// Where earlier versions may have left data. On Linux the per-user
// configuration folder of the identifier stands for the roaming folder (it
// holds lumendesk.db), and the per-user data folder of the identifier for
// both the application data and the local application data folder.
struct LegacyLocations {
    std::optional<std::filesystem::path> home_path;
    std::optional<std::filesystem::path> app_config_path;
    std::optional<std::filesystem::path> app_data_path;
    std::optional<std::filesystem::path> app_local_data_path;
};

// The current user's folders of the identifier, with the given home folder.
LegacyLocations current_legacy_locations(const std::optional<std::filesystem::path>& home);

// Source name → paths in the order found; names in ascending byte order.
using DiscoveredSources = std::map<std::string, std::vector<std::filesystem::path>>;

// The time source of a migration run; tests hand in a fixed clock.
using MigrationClock = std::function<TimePoint()>;

} // namespace lumendesk
