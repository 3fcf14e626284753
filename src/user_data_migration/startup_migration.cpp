/*
 * Creates the data folders, decides from the saved state whether this version still has work to
 * do, and if so hands over to the legacy migration. The state is reset and saved before that call
 * and saved again with the error text if it fails. After a success nothing is saved here, so the
 * ready status that lets the next start skip the work has to be written by the migration itself.
 * The public entry point turns exceptions into errors and logs a failure once.
 */
#include "user_data_migration/startup_migration.h"

#include "common/paths.h"
#include "logging/log.h"
#include "user_data_migration/legacy_migration.h"
#include "user_data_migration/migration_event_log.h"
#include "user_data_migration/migration_state.h"

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOG_MODULE = "UserDataCompat";

// Hands the result back unchanged, so it can wrap a return value. An empty id means that the run
// stopped before it chose one, and the key is then left out.
VoidResult log_failure(VoidResult result, std::string_view migration_id)
{
    if (!result) {
        Json data = Json::object();
        if (!migration_id.empty())
            data["migrationId"] = std::string(migration_id);
        write_log_event(LogLevel::Error, LOG_MODULE, "migration.failed", result.error().message(), std::move(data));
    }
    return result;
}

VoidResult run(const StartupMigrationContext& context, std::string& migration_id)
{
    if (!context.home)
        return Error("Unable to determine home directory");
    MigrationFolders folders = migration_folders_in(*context.home);
    LegacyLocations locations = context.locations;
    locations.home_path = context.home;

    // The logs folder has to exist before the first event below, because appending does not create
    // it and would drop the line.
    for (const fs::path* folder : { &folders.data, &folders.logs, &folders.backups, &folders.migrations,
             &folders.knowledge, &folders.db }) {
        std::error_code ec;
        fs::create_directories(*folder, ec);
        if (ec)
            return Error("Failed to create " + path_text(*folder) + ": " + ec.message());
    }

    const std::string& version = context.app_version;
    migration_id = format_utc(context.clock(), "%Y%m%d-%H%M%S");
    append_migration_event(folders.logs, "migration.started", migration_id, Json { { "version", version } }, context.clock);

    auto read = read_migration_state(folders.state_file());
    // A state file that is missing or cannot be read or parsed counts as the empty state, so the
    // run goes ahead instead of failing.
    MigrationState state = read ? std::move(*read) : MigrationState {};
    if (state.app_version == version && state.status == MIGRATION_STATUS_READY) {
        // Logged under the id in the saved state, not under the one just made for this start.
        append_migration_event(folders.logs, "migration.skipped", state.migration_id,
            Json { { "reason", "already_ready_for_version" } }, context.clock);
        return {};
    }

    LegacyMigrationOptions options;
    options.clock = context.clock;
    options.state_written = context.state_written;
    // The observer is told only after the write succeeded, so it does not see a state that is not
    // on disk.
    auto save = [&]() {
        auto written = write_migration_state(folders.state_file(), state);
        if (written && context.state_written)
            context.state_written(state);
        return written;
    };
    // Has to come before the reset below, which clears completed_backups. Only a failed run of
    // this same version qualifies, and the last backup in its list is offered.
    if (state.app_version == version && state.status == MIGRATION_STATUS_FAILED_RECOVERABLE
        && !state.completed_backups.empty())
        options.reusable_backup = state.completed_backups.back();

    state.app_version = version;
    state.migration_id = migration_id;
    state.status = MIGRATION_STATUS_DISCOVERING;
    state.completed_backups.clear();
    state.completed_migrations.clear();
    state.last_failure.reset();
    // If the process dies right after this, "discovering" stays on disk; that is not ready, so the
    // next start runs again, but without offering a backup for reuse.
    if (auto written = save(); !written)
        return written;

    auto migrated = migrate_legacy_user_data(locations, folders, state, migration_id, version, options);
    if (migrated)
        return {};
    const std::string& failure = migrated.error().message();
    // The outcome of the save that follows is ignored, so that the caller receives the migration's
    // own error and not one about the state file.
    state.status = MIGRATION_STATUS_FAILED_RECOVERABLE;
    state.last_failure = failure;
    (void)save();
    append_migration_event(folders.logs, "migration.failed", migration_id, Json { { "error", failure } }, context.clock);
    return migrated;
}

} // namespace

StartupMigrationContext current_startup_migration_context(std::string app_version)
{
    StartupMigrationContext context;
    context.home = home_dir();
    context.locations = current_legacy_locations(context.home);
    context.app_version = std::move(app_version);
    return context;
}

VoidResult run_startup_migration(const StartupMigrationContext& context)
{
    // Declared outside the try block so that the handlers can still name the run after an
    // exception.
    std::string migration_id;
    try {
        return log_failure(run(context, migration_id), migration_id);
    } catch (const std::exception& error) {
        return log_failure(Error(std::string("Unexpected failure in the start-up migration: ") + error.what()), migration_id);
    } catch (...) {
        return log_failure(Error("Unexpected failure in the start-up migration"), migration_id);
    }
}

VoidResult run_startup_migration()
{
    return run_startup_migration(current_startup_migration_context(std::string(PROGRAM_VERSION)));
}

} // namespace lumendesk
