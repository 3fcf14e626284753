/*
 * Repairs the registry under one held lock by inspecting it, rebuilding it unless the inspection
 * forbids that, and listing it again, so that the result pairs the issues from before with the
 * skills from after.
 */
#include "skills_registry/registry_repair.h"

#include "common/clock.h"
#include "skills_registry/registry_rebuild.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_listing.h"
#include "skills_registry/skills_lock.h"

namespace lumendesk {

Result<SkillsRepairResult> repair_skills_registry(const SkillsAppContext& app, const SkillPaths& paths)
{
    SkillsLock lock = lock_skills();
    auto report = inspect_skills_consistency(paths);
    if (!report)
        return report.error();
    if (!report->can_repair) {
        std::string blocking;
        for (const auto& issue : report->issues) {
            // Issues that do not block are left out of the message, since they are not what holds
            // the repair up.
            if (!blocks_repair(issue))
                continue;
            if (!blocking.empty())
                blocking += "; ";
            blocking += issue.message;
        }
        return Error("Registry repair is blocked until these issues are resolved: " + blocking);
    }

    if (auto rebuilt = rebuild_registry(app, paths, std::nullopt, transaction_type::REPAIR_REGISTRY); !rebuilt)
        return rebuilt.error();

    SkillsRepairResult result;
    result.repaired_at = rfc3339_utc(now());
    // An error here comes after the rebuild has succeeded, so a failed result does not mean the
    // registry is unchanged.
    auto listing = list_registry_skills(paths);
    if (!listing)
        return listing.error();
    result.issues_before_repair = std::move(report->issues);
    result.skills = std::move(*listing);
    return result;
}

std::string serialize_repair_result(const SkillsRepairResult& result)
{
    return strict_json::to_compact(result);
}

} // namespace lumendesk
