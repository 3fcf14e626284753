/*
 * Rebuilds the registry and gives new skills of one source type a risk verdict on the way. The
 * validation is handed to rebuild_registry as its hook, so it works on the rebuilt entries in
 * memory before they are saved. Both public refreshes share that rebuild and differ only in the
 * form of the listing they make afterwards.
 */
#include "skills_registry/registry_refresh.h"

#include "common/clock.h"
#include "skills_registry/dependency_info.h"
#include "skills_registry/registry_rebuild.h"
#include "skills_registry/risk_summary.h"
#include "skills_registry/skill_listing.h"
#include "skills_registry/skill_validator.h"
#include "skills_registry/skills_lock.h"
#include "skills_registry/skills_manifest.h"
#include "skills_registry/validation_finding.h"

#include <unordered_set>

namespace lumendesk {

VoidResult revalidate_skills(const SkillsAppContext& app, SkillRegistry& rebuilt, const SkillRegistry* previous,
                             const std::optional<std::string>& source_type)
{
    std::unordered_set<std::string> known;
    // Without a previous registry the set stays empty, so every entry of the source type counts as
    // new.
    if (previous) {
        for (const auto& entry : previous->skills)
            known.insert(entry.code);
    }
    if (!source_type)
        return {};
    auto script = find_skill_validator(app.resource_dir);
    if (!script)
        return script.error();
    const std::string interpreter = validator_python(app.resource_dir);

    for (auto& entry : rebuilt.skills) {
        // With source type "repo", a new "repo" skill is validated; a new "builtin" skill and a
        // "repo" skill already registered keep what the rebuild gave them.
        if (known.contains(entry.code) || entry.source_type != *source_type)
            continue;
        // The entry stores the home-relative form, while the validator is run on the expanded
        // path.
        auto folder = expand_home_path(entry.install_path);
        if (!folder)
            return folder.error();
        auto report = run_skill_validator(interpreter, *script, *folder);
        if (!report)
            return report.error();
        // The two finding lists are moved out of the report, so only its other fields may be read
        // after this.
        auto completeness = completeness_findings(std::move(report->completeness.issues));
        auto security = collect_revalidation_findings(std::move(report->security.findings));
        RiskSummary risk = summarize_import_risk(report->completeness.passed, report->security.status,
                                                 report->security.risk_level, completeness, security, std::nullopt);
        entry.validation = { risk.score, std::move(risk.level), std::move(risk.summary) };
        // Taken from the entry's front matter, not from the validator's report.
        entry.dependency_info = build_dependency_info(entry.metadata_raw);
        entry.last_validated_at = rfc3339_utc(now());
    }
    return {};
}

namespace {

// Drops the registry that the rebuild returns, as both callers make their listing from the paths.
VoidResult rebuild_for_refresh(const SkillsAppContext& app, const SkillPaths& paths, const std::optional<std::string>& source_type_for_new)
{
    auto revalidate = [&](SkillRegistry& rebuilt, const SkillRegistry* previous) {
        return revalidate_skills(app, rebuilt, previous, source_type_for_new);
    };
    if (auto rebuilt = rebuild_registry(app, paths, source_type_for_new, transaction_type::REFRESH_REGISTRY, revalidate); !rebuilt)
        return rebuilt.error();
    return {};
}

} // namespace

Result<std::vector<SkillRegistryEntry>> refresh_skills_registry(const SkillsAppContext& app, const SkillPaths& paths,
                                                                const std::optional<std::string>& source_type_for_new)
{
    // Held across the rebuild and the listing, so no other holder of the lock can change the
    // registry between them.
    SkillsLock lock = lock_skills();
    if (auto rebuilt = rebuild_for_refresh(app, paths, source_type_for_new); !rebuilt)
        return rebuilt.error();
    return list_registry_skills(paths);
}

Result<std::string> refresh_skills_registry_text(const SkillsAppContext& app, const SkillPaths& paths,
                                                 const std::optional<std::string>& source_type_for_new)
{
    SkillsLock lock = lock_skills();
    if (auto rebuilt = rebuild_for_refresh(app, paths, source_type_for_new); !rebuilt)
        return rebuilt.error();
    // The rebuild read the manifest already; it is small.
    auto manifest = load_skills_manifest(find_skills_manifest(app.resource_dir));
    // By now the registry is saved and logged, so this error leaves the refreshed file in place.
    if (!manifest)
        return manifest.error();
    return list_registry_skills_text(paths, *manifest);
}

} // namespace lumendesk
