/*
 * Checks the skill folders against the registry and gathers each disagreement into one report. The
 * folder scan comes first and its own problems are listed at once; then the registry is loaded,
 * and either its failure becomes a single issue or the two sides are compared in both directions.
 * The two verdict flags are worked out last, from the finished issue list. Filesystem and home
 * folder errors end the inspection, while registry errors become part of its result.
 */
#include "skills_registry/registry_consistency.h"

#include "common/clock.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_files.h"
#include "skills_registry/skill_scan.h"
#include "skills_registry/skills_lock.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SEVERITY_ERROR = "error";
constexpr std::string_view SEVERITY_WARN = "warn";

SkillsConsistencyIssue issue(std::string_view code, std::string_view severity, std::optional<std::string> skill_code,
                             std::optional<std::string> path, std::string message)
{
    return { std::string(code), std::string(severity), std::move(skill_code), std::move(path), std::move(message) };
}

} // namespace

// Decides by code and not by severity: a registry entry without a folder is an "error" too, yet it
// does not block a repair.
bool blocks_repair(const SkillsConsistencyIssue& issue)
{
    return issue.code == consistency_issue::DUPLICATE_DIRECTORY || issue.code == consistency_issue::INVALID_SKILL_METADATA;
}

Result<SkillsConsistencyReport> inspect_skills_consistency(const SkillPaths& paths)
{
    // Held until the return, so code that takes the same lock cannot change the folders or the
    // registry between the scan and the load.
    SkillsLock lock = lock_skills();
    if (auto made = ensure_skill_dirs(paths); !made)
        return made.error();
    auto home = require_home_dir();
    if (!home)
        return home.error();
    auto relative = [&](const fs::path& path) { return home_relative_path(path, *home); };

    SkillsConsistencyReport report;
    report.checked_at = rfc3339_utc(now());
    auto scan = scan_skill_directories(paths);
    if (!scan)
        return scan.error();
    report.scanned_skill_count = scan->skill_dirs.size();

    auto& issues = report.issues;
    for (const auto& duplicate : scan->duplicate_dirs)
        issues.push_back(issue(consistency_issue::DUPLICATE_DIRECTORY, SEVERITY_ERROR, duplicate.code,
                               relative(duplicate.active_path) + " | " + relative(duplicate.inactive_path),
                               "Skill " + duplicate.code + " exists in both active and inactive directories"));
    for (const auto& invalid : scan->invalid_dirs)
        issues.push_back(issue(consistency_issue::INVALID_SKILL_METADATA, SEVERITY_ERROR, invalid.code, relative(invalid.path), invalid.message));

    auto registry = load_registry(paths);
    if (!registry) {
        // The load error alone does not tell an absent file from an unreadable one, so the file is
        // looked up again. Either way the comparison by skill is skipped, since there are no
        // entries to compare.
        if (!exists_following_links(paths.registry_file))
            issues.push_back(issue(consistency_issue::MISSING_REGISTRY, SEVERITY_WARN, std::nullopt, relative(paths.registry_file),
                                   "skills-registry.json does not exist"));
        else
            issues.push_back(issue(consistency_issue::INVALID_REGISTRY, SEVERITY_ERROR, std::nullopt, relative(paths.registry_file),
                                   "skills-registry.json is unreadable: " + registry.error().message()));
    } else {
        report.registry_skill_count = registry->skills.size();
        // A code with a folder in both places stands for the later one, in inactive-skills.
        std::unordered_map<std::string, const ScannedSkillDir*> folders;
        // The map points into `scan->skill_dirs`, so that list must not be changed while the map
        // is in use.
        for (const auto& dir : scan->skill_dirs)
            folders.insert_or_assign(dir.code, &dir);
        std::unordered_set<std::string> registered;
        for (const auto& entry : registry->skills) {
            // Recorded before any check can skip the entry, because the pass over the folders
            // below needs the codes of all entries.
            registered.insert(entry.code);
            // This does not end the checks: a "broken" entry whose folder has the status "active"
            // gets a status mismatch as well.
            if (entry.status == "broken")
                issues.push_back(issue(consistency_issue::BROKEN_SKILL, SEVERITY_WARN, entry.code, entry.install_path,
                                       "Skill " + entry.code + " is marked broken and requires manual review"));
            auto found = folders.find(entry.code);
            if (found == folders.end()) {
                issues.push_back(issue(consistency_issue::REGISTRY_MISSING_DIRECTORY, SEVERITY_ERROR, entry.code, entry.install_path,
                                       "Registry contains " + entry.code + " but its directory is missing"));
                // Without a folder there is no actual status or path to compare.
                continue;
            }
            const ScannedSkillDir& dir = *found->second;
            std::string actual = relative(dir.path);
            if (entry.status != dir.status)
                issues.push_back(issue(consistency_issue::STATUS_MISMATCH, SEVERITY_ERROR, entry.code, actual,
                                       "Registry status is " + entry.status + " but skill directory is in " + dir.status));
            // Compared as plain text, so an absolute installPath is reported even when it leads to
            // the same folder as the "~/..." form.
            if (entry.install_path != actual)
                issues.push_back(issue(consistency_issue::INSTALL_PATH_MISMATCH, SEVERITY_WARN, entry.code, actual,
                                       "Registry installPath is " + entry.install_path + " but actual path is " + actual));
        }
        // The opposite direction, from folders to entries. It walks the list and not the map, so
        // an unregistered code with a folder in both places gives two issues, each with its own
        // path.
        for (const auto& dir : scan->skill_dirs) {
            if (!registered.contains(dir.code))
                issues.push_back(issue(consistency_issue::DIRECTORY_MISSING_REGISTRY, SEVERITY_WARN, dir.code, relative(dir.path),
                                       "Skill directory " + dir.code + " exists but is not registered"));
        }
    }

    report.is_consistent = issues.empty();
    // With no issues this is true as well. A missing registry file alone gives is_consistent false
    // and can_repair true.
    report.can_repair = std::none_of(issues.begin(), issues.end(), blocks_repair);
    return report;
}

std::string serialize_consistency_issue(const SkillsConsistencyIssue& issue)
{
    return strict_json::to_compact(issue);
}

std::string serialize_consistency_report(const SkillsConsistencyReport& report)
{
    return strict_json::to_compact(report);
}

} // namespace lumendesk
