#pragma once

#include "common/result.h"
#include "user_data_migration/migration_locations.h"
#include "user_data_migration/migration_state.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumendesk {

// What a start-up migration reads from its surroundings: the home folder,
// the folders of the application identifier, the running application's
// version and the clock.
struct StartupMigrationContext {
    std::optional<std::filesystem::path> home; // none: the home folder is unknown
    LegacyLocations locations;                 // home_path is taken from `home`
    std::string app_version;
    MigrationClock clock = now;
    // Told of every state that was written, in order (progress display).
    std::function<void(const MigrationState&)> state_written;
};

// The current user's folders, the given application version and the system clock.
StartupMigrationContext current_startup_migration_context(std::string app_version);

// Takes the data of earlier versions over into the data folder once per
// application version: creates the data folder and its logs, backups,
// migrations, knowledge and db folders, decides from state.json whether a
// run is due and runs it. A failure is recorded in state.json (status
// failed_recoverable), in data-migration.jsonl and in the structured log,
// and its text returned; the next start tries again.
VoidResult run_startup_migration(const StartupMigrationContext& context);

// The same for the current user and the running program's version.
VoidResult run_startup_migration();

} // namespace lumendesk
