/*
 * Puts a staged skill package in place through a chain of folder renames that can be undone until
 * the registry entry is saved. The command takes the skills lock and passes the token on; the
 * staged package is reopened, evaluated and gated before an installed folder moves. An older skill
 * is set aside, its private data carried over, and then the registry is refreshed and given the
 * verdict. Failures along that chain run one shared undo, which walks back in reverse order. After
 * the save, errors are returned without undoing.
 */
#include "skills_registry/skill_install.h"

#include "common/clock.h"
#include "common/paths.h"
#include "common/rename_no_replace.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/contained_path.h"
#include "skills_registry/frontmatter.h"
#include "skills_registry/private_config_metadata.h"
#include "skills_registry/registry_refresh.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_files.h"
#include "skills_registry/skill_listing.h"
#include "skills_registry/skill_validator.h"
#include "skills_registry/skills_lock.h"

#include <algorithm>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

bool has_entry(const fs::path& path)
{
    // The link itself is looked at, so a dangling one counts as an entry, unlike in
    // exists_following_links. It would still be in the way of a rename.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void remove_tree(const fs::path& path)
{
    // Cleanup is best effort: a failure leaves remains on disk but does not change the caller's
    // outcome.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Where a skill folder keeps its private configuration: the folder its front
// matter declares, else .skilldata. None when the declaration leads outside
// the skill folder (such a folder does not travel with the skill, so there
// is nothing to carry over) or names the folder itself.
std::optional<fs::path> private_data_entry(const fs::path& skill_dir)
{
    std::string declared(DEFAULT_STORAGE_DIR);
    if (auto frontmatter = parse_skill_frontmatter(skill_dir)) {
        SkillPrivateConfigSpec spec = read_private_config_metadata(frontmatter->metadata);
        if (spec.storage_dir)
            declared = *spec.storage_dir;
    }
    // Normalising first makes the checks below purely textual: "./cfg/../data/" becomes "data/",
    // and dropping the trailing slash gives "data", while "a/../../x" becomes "../x" and is
    // refused by its first part.
    fs::path relative = fs::path(declared).lexically_normal();
    if (!relative.has_filename() && relative.has_relative_path())
        relative = relative.parent_path();
    // The empty test must come first, because begin() of an empty path may not be dereferenced.
    if (relative.empty() || relative.is_absolute() || relative.has_root_name() || relative == "."
        || *relative.begin() == "..")
        return std::nullopt;
    // The entry itself may be a link (it moves as one); the folders above it
    // must really lie inside the skill.
    if (!contained_path(skill_dir, skill_dir, relative.parent_path().native()))
        return std::nullopt;
    return skill_dir / relative;
}

} // namespace

VoidResult check_install_gate(const ImportPreview& preview, bool replace_existing)
{
    // replace_existing plays no part here, so asking for a replacement does not get a blocked
    // package through.
    if (!preview.can_install)
        return Error("Skill " + preview.skill_code + " is blocked from installation: " + preview.summary);
    if (preview.conflict && !(replace_existing && preview.conflict->can_replace))
        return Error(preview.conflict->message);
    return {};
}

void rollback_install(const std::optional<fs::path>& previous_location, const std::optional<InstallBackup>& backup,
                      const std::optional<RegistrySnapshot>& snapshot, const SkillPaths& paths)
{
    // The data goes back first: its old place lies inside the backup folder, and that path is gone
    // once the backup itself is renamed.
    if (backup && backup->preserved_data_path)
        (void)rename_no_replace(*backup->preserved_data_path, backup->data_path_in_backup);
    // The old place must be free by now, which is why undo deletes the new folder before calling
    // this.
    if (backup)
        (void)rename_no_replace(backup->backup_path, previous_location.value_or(backup->previous_path));
    if (snapshot)
        restore_registry_snapshot(paths, *snapshot);
}

Result<SkillInstallResult> install_staged_skill(const SkillsAppContext& app, const SkillPaths& paths,
                                                const StagedImport& staged, const ImportPreview& preview,
                                                const InstallSource& source)
{
    const std::string& code = preview.skill_code;
    const fs::path target = paths.skills_dir / code;
    std::optional<fs::path> previous;
    if (exists_following_links(target))
        previous = target;
    else if (exists_following_links(paths.inactive_skills_dir / code))
        previous = paths.inactive_skills_dir / code;

    // Taken before any folder moves, so it holds the registry as it was with the old skill in
    // place. Without a snapshot, a rollback leaves the registry file alone.
    const std::optional<RegistrySnapshot> snapshot = take_registry_snapshot(paths);

    std::optional<InstallBackup> backup;
    if (previous) {
        fs::path backup_path = paths.backups_dir / (code + "-" + compact_utc_millis(now()));
        // Nothing has been moved yet if this fails, so a plain return is enough.
        if (auto failed = rename_no_replace(*previous, backup_path))
            return Error("Failed to backup existing skill " + code + " from " + path_text(*previous) + " to "
                         + path_text(backup_path) + ": " + failed.message());
        backup = InstallBackup { backup_path, *previous, std::nullopt, {} };

        // The old skill already sits in the backup, so its front matter and data are looked up
        // there.
        if (auto data = private_data_entry(backup_path); data && has_entry(*data)) {
            fs::path preserved = paths.backups_dir / (code + "-skilldata-" + compact_utc_millis(now()));
            // Only the backup rename has to be reversed here, as the new skill has not moved in.
            if (auto failed = rename_no_replace(*data, preserved)) {
                (void)rename_no_replace(backup_path, *previous);
                return Error("Failed to preserve skill data " + path_text(*data) + " to " + path_text(preserved) + ": "
                             + failed.message());
            }
            // Set only after the rename succeeded, since rollback_install takes its presence to
            // mean that the data was moved out.
            backup->preserved_data_path = preserved;
            backup->data_path_in_backup = *data;
        }
    }
    // The old skill's data once it is inside the new skill: it must leave
    // again before a failed installation deletes that folder.
    std::optional<fs::path> restored_data;
    // Captures by reference, so each later call sees how far the installation has come. The order
    // matters: rescue the data, delete the new folder, then move the old one back into the freed
    // place.
    auto undo = [&](std::string message, bool remove_target) -> Error {
        // Data that cannot be taken out keeps the new folder from deletion.
        if (restored_data && rename_no_replace(*restored_data, *backup->preserved_data_path))
            remove_target = false;
        if (remove_target)
            remove_tree(target);
        rollback_install(previous, backup, snapshot, paths);
        return Error(std::move(message));
    };

    // When this move fails, whatever stands at the target was not put there by this installation,
    // so undo is told not to delete it.
    if (auto failed = rename_no_replace(staged.skill_root, target))
        return undo("Failed to move staged skill " + code + " into " + path_text(target) + ": " + failed.message(), false);

    // If the old data was at "conf/data" in the backup and the new skill gives no usable place, it
    // goes to "conf/data" below the target.
    if (backup && backup->preserved_data_path) {
        // Into the folder the new skill reads its configuration from; when
        // that lies outside it, back where the data was.
        fs::path data = private_data_entry(target).value_or(target / backup->data_path_in_backup.lexically_relative(backup->backup_path));
        std::error_code ec;
        // The package may bring its own data folder. The user's data takes precedence, and the
        // place must be empty for the rename. A link there is removed itself, not what it points
        // to.
        if (has_entry(data)) {
            if (fs::is_directory(fs::symlink_status(data, ec)))
                fs::remove_all(data, ec);
            else
                fs::remove(data, ec);
            if (ec)
                return undo("Failed to replace staged skill data " + path_text(data) + ": " + ec.message(), true);
        }
        // A declared place such as "conf/data" needs "conf" first, which the new package may not
        // contain.
        fs::create_directories(data.parent_path(), ec);
        if (!ec)
            ec = rename_no_replace(*backup->preserved_data_path, data);
        if (ec)
            return undo("Failed to restore preserved skill data into " + path_text(data) + ": " + ec.message(), true);
        // From here on undo must take the data out before deleting the target. Until now it still
        // lay at its preserved path, where the rollback finds it.
        restored_data = data;
    }

    if (auto refreshed = refresh_skills_registry(app, paths, source.refresh_source_type); !refreshed)
        return undo("Failed to refresh skill registry after install: " + refreshed.error().message(), true);

    // Gathered in one lambda so that a failed load, a missing entry and a failed save all lead to
    // the same undo. The registry is loaded after the refresh, which has to have entered the new
    // skill for the search to find it.
    auto record_validation = [&]() -> VoidResult {
        auto registry = load_registry(paths);
        if (!registry)
            return registry.error();
        auto& skills = registry->skills;
        auto entry = std::find_if(skills.begin(), skills.end(), [&](const auto& candidate) { return candidate.code == code; });
        if (entry == skills.end())
            return Error("Imported skill " + code + " not found in registry");
        // Read once, so both time fields of the entry hold the same moment.
        std::string validated_at = rfc3339_utc(now());
        entry->source_type = source.source_type;
        if (source.expected_version)
            entry->version = *source.expected_version;
        entry->validation = SkillValidationSummary { preview.score, preview.level, preview.summary };
        entry->dependency_info = preview.dependency_info;
        entry->last_validated_at = validated_at;
        entry->updated_at = validated_at;
        return save_registry(paths, *registry);
    };
    if (auto recorded = record_validation(); !recorded)
        return undo("Failed to persist imported skill metadata after install: " + recorded.error().message(), true);

    // The installation now stands. The backup is deleted only after the listing has been read, so
    // an error here leaves it on disk.
    auto listed = list_registry_skills(paths);
    if (!listed)
        return listed.error();
    if (backup)
        remove_tree(backup->backup_path);
    remove_tree(staged.staging_dir);

    auto installed = std::find_if(listed->begin(), listed->end(), [&](const auto& entry) { return entry.code == code; });
    if (installed == listed->end())
        return Error("Imported skill " + code + " not found in registry");
    if (auto logged = append_transaction_log(paths, source.transaction_type, TRANSACTION_COMPLETED,
                                             std::span<const SkillRegistryEntry>(&*installed, 1));
        !logged)
        return logged.error();
    // Copied before the listing is moved into the result, because the iterator points into that
    // vector.
    SkillRegistryEntry imported = *installed;
    return SkillInstallResult { rfc3339_utc(now()), std::move(imported), std::move(*listed) };
}

Result<SkillInstallResult> install_import_by_token(const SkillsAppContext& app, const SkillPaths& paths,
                                                   std::string_view import_token, bool replace_existing)
{
    if (auto made = ensure_skill_dirs(paths); !made)
        return made.error();
    auto staged = open_staged_import(paths, import_token);
    if (!staged)
        return staged.error();
    std::string interpreter = validator_python(app.resource_dir);
    auto script = find_skill_validator(app.resource_dir);
    if (!script)
        return script.error();
    // The verdict comes from the staged files as they are now, not from an earlier preview, and
    // this same verdict is both gated and recorded.
    auto preview = evaluate_import(paths, *staged, staged->source_path, *script, interpreter);
    if (!preview)
        return preview.error();
    if (auto allowed = check_install_gate(*preview, replace_existing); !allowed)
        return allowed.error();
    // Without an expected version, the entry keeps the one the refresh gave it.
    return install_staged_skill(app, paths, *staged, *preview,
                                InstallSource { "external_imported", "external_imported", std::nullopt,
                                                std::string(transaction_type::INSTALL_IMPORT) });
}

Result<OrderedJson> install_skill_import_command(const SkillsAppContext& app, std::string_view import_token,
                                                 bool replace_existing)
{
    // Held until the function returns, so the evaluation, the renames and the registry writes run
    // under one lock.
    SkillsLock lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    auto result = install_import_by_token(app, *paths, import_token, replace_existing);
    if (!result)
        return result.error();
    return strict_json::to_json(*result);
}

} // namespace lumendesk
