/*
 * Turns a staged skill package into the verdict shown before it is installed. evaluate_import
 * reads the front matter, takes the skill code from the staged folder's name, runs the validator,
 * and gathers its findings, the declared dependencies and a clash with an installed skill into one
 * preview. The risk summary comes last because it is given the lists and the clash already stored
 * there. Bad front matter, an unusable folder name or a validator that cannot run ends the
 * evaluation with an error; findings and a clash only shape the verdict.
 */
#include "skills_registry/import_evaluation.h"

#include "common/paths.h"
#include "skills_registry/dependency_info.h"
#include "skills_registry/frontmatter.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/risk_summary.h"
#include "skills_registry/skill_files.h"
#include "skills_registry/skill_validator.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// A link that the folder copy left out: the staged skill lacks that file,
// and a package that links outside itself deserves a look.
ValidationFinding skipped_link_finding(const SkippedLink& link)
{
    // Staging leaves the target empty when the link could not be read; an empty target becomes an
    // absent value here instead of an empty text.
    return { "low", "skipped-link", link.path, std::nullopt,
             "Symbolic link not copied into the import: " + link.path,
             link.target.empty() ? std::nullopt : std::optional<std::string>(link.target) };
}

template <typename T>
void append_moved(std::vector<T>& to, std::vector<T> from)
{
    // What `to` already holds stays in front, so findings from several sources can be appended one
    // after the other.
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

} // namespace

void append_completeness_findings(std::vector<ValidationFinding>& findings, std::vector<ValidatorIssue> issues)
{
    append_moved(findings, completeness_findings(std::move(issues)));
}

void append_security_findings(std::vector<ValidationFinding>& findings, std::vector<ValidatorFinding> found)
{
    append_moved(findings, collect_revalidation_findings(std::move(found)));
}

std::optional<ImportConflict> find_import_conflict(const SkillPaths& paths, std::string_view skill_code)
{
    std::optional<SkillRegistryEntry> installed;
    if (auto registry = load_registry(paths)) {
        auto found = std::find_if(registry->skills.begin(), registry->skills.end(),
                                  [&](const SkillRegistryEntry& entry) { return entry.code == skill_code; });
        if (found != registry->skills.end())
            installed = std::move(*found);
    }
    // Without a registry entry the folders decide, so a skill that is on disk but not registered
    // still counts as a clash. A code found in both folders is reported as active.
    if (!installed) {
        const std::string code(skill_code);
        const bool active = exists_following_links(paths.skills_dir / code);
        const bool inactive = exists_following_links(paths.inactive_skills_dir / code);
        if (!active && !inactive)
            return std::nullopt;
        installed.emplace();
        installed->name = code;
        installed->status = active ? "active" : "inactive";
        installed->source_type = "external_imported";
        installed->is_pinned = false;
    }
    ImportConflict conflict;
    conflict.skill_code = std::string(skill_code);
    conflict.installed_name = std::move(installed->name);
    conflict.status = std::move(installed->status);
    conflict.source_type = std::move(installed->source_type);
    // The moves above took only the text fields, so the pin flag can still be read.
    conflict.can_replace = !installed->is_pinned;
    conflict.message = "Skill " + conflict.skill_code
        + (conflict.can_replace ? " 已存在，可选择替换安装" : " 已存在且已锁定，不支持直接替换");
    return conflict;
}

Result<ImportPreview> evaluate_import(const SkillPaths& paths, const StagedImport& staged, const fs::path& source_path,
                                      const fs::path& validator_script, const std::string& interpreter)
{
    auto frontmatter = parse_skill_frontmatter(staged.skill_root);
    if (!frontmatter)
        return frontmatter.error();

    // Kept in a local because filename() returns a temporary and `raw_code` refers into it. A path
    // that ends in a separator has an empty filename, which is refused below.
    const fs::path folder_name = staged.skill_root.filename();
    const std::string& raw_code = folder_name.native();
    if (raw_code.empty() || folder_name == "." || folder_name == ".." || !is_valid_utf8(raw_code))
        return Error("Unable to determine skill directory name");

    auto report = run_skill_validator(interpreter, validator_script, staged.skill_root);
    if (!report)
        return report.error();

    ImportPreview preview;
    preview.import_token = staged.import_token;
    preview.source_path = path_text(source_path);
    preview.source_kind = staged.source_kind;
    preview.skill_code = raw_code;
    preview.skill_name = frontmatter->name.value_or(raw_code);
    preview.staged_path = path_text(staged.skill_root);

    // Only the two lists are moved out of the report; its passed flag, status and risk level are
    // still needed for the risk summary.
    append_completeness_findings(preview.completeness_issues, std::move(report->completeness.issues));
    append_security_findings(preview.security_findings, std::move(report->security.findings));
    // Added before the summary is made, so that it receives these findings as well.
    for (const SkippedLink& link : staged.skipped_links)
        preview.security_findings.push_back(skipped_link_finding(link));

    preview.dependency_info = build_dependency_info(frontmatter->metadata);
    preview.conflict = find_import_conflict(paths, preview.skill_code);

    RiskSummary risk = summarize_import_risk(report->completeness.passed, report->security.status,
                                             report->security.risk_level, preview.completeness_issues,
                                             preview.security_findings, preview.conflict);
    preview.score = risk.score;
    preview.level = std::move(risk.level);
    preview.summary = std::move(risk.summary);
    preview.can_install = risk.can_install;
    // One skipped link is enough: with no declared dependencies and no validator findings, it is
    // still one security finding, so confirmation is required.
    preview.requires_confirmation = preview.dependency_info.requires_confirmation || !preview.security_findings.empty();
    return preview;
}

} // namespace lumendesk
