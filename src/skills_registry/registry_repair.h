#pragma once

#include "common/result.h"
#include "common/strict_json.h"
#include "skills_registry/registry_consistency.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

struct SkillsRepairResult {
    std::string repaired_at;
    std::vector<SkillsConsistencyIssue> issues_before_repair;
    std::vector<SkillRegistryEntry> skills; // the listing of the repaired registry
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillsRepairResult> {
    using T = lumendesk::SkillsRepairResult;
    static constexpr std::string_view name = "SkillsRepairResult";
    static constexpr auto fields = std::tuple {
        required_field("repairedAt", &T::repaired_at),
        required_field("issuesBeforeRepair", &T::issues_before_repair),
        required_field("skills", &T::skills),
    };
};

namespace lumendesk {

// Inspects, and refuses while a skill folder is in both places or has
// invalid front matter ("Registry repair is blocked until these issues are
// resolved: {their messages joined by "; "}", nothing written). Otherwise
// rebuilds the registry from the folders and the built-in manifest (a
// registry file that does not load counts as absent and is first copied
// into skills-backups), saves it, logs "repair_registry" with every code and
// returns the issues found before with the new listing. Validates nothing.
// Takes the skills lock.
Result<SkillsRepairResult> repair_skills_registry(const SkillsAppContext& app, const SkillPaths& paths);

// Compact JSON, keys in declared order.
std::string serialize_repair_result(const SkillsRepairResult& result);

} // namespace lumendesk
