#pragma once

#include "common/result.h"
#include "common/strict_json.h"
#include "skills_registry/skill_paths.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// The codes of the disagreements between skills-registry.json and the skill
// folders, in the order the inspection looks for them.
namespace consistency_issue {
inline constexpr std::string_view DUPLICATE_DIRECTORY = "duplicate_directory";
inline constexpr std::string_view INVALID_SKILL_METADATA = "invalid_skill_metadata";
inline constexpr std::string_view MISSING_REGISTRY = "missing_registry";
inline constexpr std::string_view INVALID_REGISTRY = "invalid_registry";
inline constexpr std::string_view BROKEN_SKILL = "broken_skill";
inline constexpr std::string_view STATUS_MISMATCH = "status_mismatch";
inline constexpr std::string_view INSTALL_PATH_MISMATCH = "install_path_mismatch";
inline constexpr std::string_view REGISTRY_MISSING_DIRECTORY = "registry_missing_directory";
inline constexpr std::string_view DIRECTORY_MISSING_REGISTRY = "directory_missing_registry";
} // namespace consistency_issue

// One disagreement. Paths are home-relative ("~/...") except an entry's
// installPath, which is quoted as stored.
struct SkillsConsistencyIssue {
    std::string code;
    std::string severity; // "error" or "warn"
    std::optional<std::string> skill_code; // none for the issues about the registry file
    std::optional<std::string> path;
    std::string message;
};

struct SkillsConsistencyReport {
    std::string checked_at;
    bool is_consistent = true; // no issues
    bool can_repair = true;    // no duplicate folder and no invalid front matter
    std::uint64_t scanned_skill_count = 0;  // skill folders of both folders (a code in both counts twice)
    std::uint64_t registry_skill_count = 0; // 0 when the registry did not load
    std::vector<SkillsConsistencyIssue> issues;
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillsConsistencyIssue> {
    using T = lumendesk::SkillsConsistencyIssue;
    static constexpr std::string_view name = "SkillsConsistencyIssue";
    static constexpr auto fields = std::tuple {
        required_field("code", &T::code),
        required_field("severity", &T::severity),
        optional_field("skillCode", &T::skill_code),
        optional_field("path", &T::path),
        required_field("message", &T::message),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillsConsistencyReport> {
    using T = lumendesk::SkillsConsistencyReport;
    static constexpr std::string_view name = "SkillsConsistencyReport";
    static constexpr auto fields = std::tuple {
        required_field("checkedAt", &T::checked_at),
        required_field("isConsistent", &T::is_consistent),
        required_field("canRepair", &T::can_repair),
        required_field("scannedSkillCount", &T::scanned_skill_count),
        required_field("registrySkillCount", &T::registry_skill_count),
        required_field("issues", &T::issues),
    };
};

namespace lumendesk {

// Compares the registry with the folders in skills and inactive-skills and
// changes neither (only missing skills folders are created). A registry that
// does not load is an issue, not a failure. Fails with the folders' or the
// scan's error, or "Unable to determine home directory". Takes the skills
// lock.
Result<SkillsConsistencyReport> inspect_skills_consistency(const SkillPaths& paths);

// True for the issues a rebuild cannot settle.
bool blocks_repair(const SkillsConsistencyIssue& issue);

// Compact JSON, keys in declared order, absent texts as null.
std::string serialize_consistency_issue(const SkillsConsistencyIssue& issue);
std::string serialize_consistency_report(const SkillsConsistencyReport& report);

} // namespace lumendesk
