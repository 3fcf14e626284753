/*
 * Runs the rebuild as a fixed series of steps in which everything that can fail without touching
 * the registry file comes before the save.
 */
#include "skills_registry/registry_rebuild.h"

#include "skills_registry/registry_backup.h"
#include "skills_registry/registry_sync.h"
#include "skills_registry/skills_manifest.h"

namespace lumendesk {

Result<SkillRegistry> rebuild_registry(const SkillsAppContext& app, const SkillPaths& paths,
                                       const std::optional<std::string>& source_type_for_new, std::string_view transaction,
                                       const BeforeRegistrySave& before_save)
{
    auto manifest = load_skills_manifest(find_skills_manifest(app.resource_dir));
    if (!manifest)
        return manifest.error();
    auto previous = load_registry(paths);
    // Points into `previous`, which must therefore outlive the sync and the hook.
    const SkillRegistry* previous_registry = previous ? &*previous : nullptr;
    auto rebuilt = sync_registry_with_directories(paths, *manifest, previous_registry, source_type_for_new);
    if (!rebuilt)
        return rebuilt.error();
    if (before_save) {
        if (auto changed = before_save(*rebuilt, previous_registry); !changed)
            return changed.error();
    }
    if (!previous_registry) {
        // A missing file passes here too: the backup then succeeds without a copy. A registry that
        // did load is replaced without one.
        if (auto backup = back_up_unloadable_registry(paths); !backup)
            return backup.error();
    }
    if (auto saved = save_registry(paths, *rebuilt); !saved)
        return saved.error();
    // The new registry is already on disk here, so an error from the log does not undo it.
    if (auto logged = append_transaction_log(paths, transaction, TRANSACTION_COMPLETED, rebuilt->skills); !logged)
        return logged.error();
    return rebuilt;
}

} // namespace lumendesk
