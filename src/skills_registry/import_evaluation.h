#pragma once

#include "common/result.h"
#include "common/strict_json.h"
#include "skills_registry/import_conflict.h"
#include "skills_registry/import_staging.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/validation_finding.h"
#include "skills_registry/validator_output.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// What the page is told about a staged package before it is installed, and
// what the installing callers decide on. Written with all 15 keys, absent
// values as null.
struct ImportPreview {
    std::string import_token;
    std::string source_path;
    std::string source_kind;
    std::string skill_code;  // the skill root's folder name
    std::string skill_name;  // the front matter's name (even an empty one), else the code
    std::string staged_path; // the skill root
    std::uint8_t score = 0;
    std::string level;
    std::string summary;
    bool can_install = false;
    bool requires_confirmation = false; // declared dependencies or any security finding
    std::optional<ImportConflict> conflict;
    std::vector<ValidationFinding> completeness_issues;
    std::vector<ValidationFinding> security_findings;
    SkillDependencyInfo dependency_info;
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::ImportPreview> {
    using T = lumendesk::ImportPreview;
    static constexpr std::string_view name = "ImportPreview";
    static constexpr auto fields = std::tuple {
        required_field("importToken", &T::import_token),
        required_field("sourcePath", &T::source_path),
        required_field("sourceKind", &T::source_kind),
        required_field("skillCode", &T::skill_code),
        required_field("skillName", &T::skill_name),
        required_field("stagedPath", &T::staged_path),
        required_field("score", &T::score),
        required_field("level", &T::level),
        required_field("summary", &T::summary),
        required_field("canInstall", &T::can_install),
        required_field("requiresConfirmation", &T::requires_confirmation),
        optional_field("conflict", &T::conflict),
        required_field("completenessIssues", &T::completeness_issues),
        required_field("securityFindings", &T::security_findings),
        required_field("dependencyInfo", &T::dependency_info),
    };
};

namespace lumendesk {

// The validator's lists turned into findings, appended in the validator's
// order (see completeness_findings and collect_revalidation_findings).
void append_completeness_findings(std::vector<ValidationFinding>& findings, std::vector<ValidatorIssue> issues);
void append_security_findings(std::vector<ValidationFinding>& findings, std::vector<ValidatorFinding> found);

// The installed skill that a staged skill of this code would meet: the first
// registry entry of exactly that code (an unreadable registry counts as
// empty), else a folder of that name in skills or inactive-skills.
std::optional<ImportConflict> find_import_conflict(const SkillPaths& paths, std::string_view skill_code);

// Evaluates the staged skill afresh: its front matter, the validator run on
// the staged copy, its declared dependencies, a clash with an installed
// skill and the risk verdict. Links left out of a folder copy are added as
// low-severity security findings. Reads only; fails with the front-matter,
// skill-code or validator texts.
Result<ImportPreview> evaluate_import(const SkillPaths& paths, const StagedImport& staged,
                                      const std::filesystem::path& source_path, const std::filesystem::path& validator_script,
                                      const std::string& interpreter);

} // namespace lumendesk
