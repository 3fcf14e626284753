/*
 * Gathers the paths a migration works with: the data folder and its subfolders from a home folder,
 * and the places of old data from the per-user folders.
 */
#include "user_data_migration/migration_locations.h"

#include "common/paths.h"

namespace lumendesk {

MigrationFolders migration_folders_in(const std::filesystem::path& home)
{
    MigrationFolders folders;
    folders.data = data_dir_in(home);
    folders.logs = folders.data / "logs";
    folders.backups = folders.data / "backups";
    folders.migrations = folders.data / "migrations";
    folders.knowledge = folders.data / "knowledge";
    folders.db = folders.data / "db";
    return folders;
}

LegacyLocations current_legacy_locations(const std::optional<std::filesystem::path>& home)
{
    LegacyLocations locations;
    locations.home_path = home;
    locations.app_config_path = config_dir();
    locations.app_data_path = app_data_dir();
    // The same folder as app_data_path, so code that searches both fields meets the same files
    // twice.
    locations.app_local_data_path = app_data_dir();
    return locations;
}

} // namespace lumendesk
