/*
 * Runs the registry maintenance operations for the page: each command takes the skills lock,
 * resolves the paths, calls the operation and passes on its error or its result. The refresh and
 * the inspection take the same lock again further in, so it has to allow nested locking on one
 * thread.
 */
#include "skills_registry/registry_maintenance_commands.h"

#include "common/strict_json.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/registry_consistency.h"
#include "skills_registry/registry_refresh.h"
#include "skills_registry/registry_repair.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_lock.h"

namespace lumendesk {

Result<std::string> refresh_installed_skills_registry_command(const SkillsAppContext& app,
                                                              const std::optional<std::string>& default_source_type_for_new)
{
    SkillsLock lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    // Already JSON text, so it is passed on without another conversion.
    return refresh_skills_registry_text(app, *paths, default_source_type_for_new);
}

Result<OrderedJson> inspect_installed_skills_consistency_command()
{
    SkillsLock lock = lock_skills();
    auto home = require_home_dir();
    if (!home)
        return home.error();
    auto report = inspect_skills_consistency(skill_paths(*home));
    if (!report)
        return report.error();
    return strict_json::to_json(*report);
}

Result<OrderedJson> repair_installed_skills_registry_command(const SkillsAppContext& app)
{
    SkillsLock lock = lock_skills();
    auto home = require_home_dir();
    if (!home)
        return home.error();
    // Uses the paths straight from the home folder, without the ready_skill_paths step of the
    // refresh.
    auto result = repair_skills_registry(app, skill_paths(*home));
    if (!result)
        return result.error();
    return strict_json::to_json(*result);
}

} // namespace lumendesk
