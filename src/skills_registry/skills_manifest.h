#pragma once

#include "common/result.h"
#include "common/strict_json.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// Fall-back texts of a built-in skill.
struct ManifestSkillMetadata {
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> category;
    std::optional<std::string> name;
};

// One built-in skill of skills-manifest.json.
struct ManifestSkill {
    std::string id;
    bool enabled = false;
    bool is_base_skill = false;
    std::optional<ManifestSkillMetadata> metadata; // null reads as none
};

// The resources' skills-manifest.json (read only; never written by us).
struct SkillsManifest {
    std::vector<ManifestSkill> skills;
};

// Enabled manifest skills by id (compared byte for byte). The order of the
// map has no meaning for callers: lists drawn from it are sorted.
using EnabledManifestSkills = std::map<std::string, ManifestSkill>;

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::ManifestSkillMetadata> {
    using T = lumendesk::ManifestSkillMetadata;
    static constexpr std::string_view name = "ManifestSkillMetadata";
    static constexpr auto fields = std::tuple {
        optional_field("version", &T::version),
        optional_field("description", &T::description),
        optional_field("category", &T::category),
        optional_field("name", &T::name),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::ManifestSkill> {
    using T = lumendesk::ManifestSkill;
    static constexpr std::string_view name = "ManifestSkill";
    static constexpr auto fields = std::tuple {
        required_field("id", &T::id),
        required_field("enabled", &T::enabled),
        required_field("isBaseSkill", &T::is_base_skill),
        optional_field("metadata", &T::metadata),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillsManifest> {
    using T = lumendesk::SkillsManifest;
    static constexpr std::string_view name = "SkillsManifest";
    static constexpr auto fields = std::tuple {
        required_field("skills", &T::skills),
    };
};

namespace lumendesk {

// The resource folder's skills-manifest.json, or nothing when the resource
// folder is unknown.
std::vector<std::filesystem::path> manifest_candidate_paths(const std::optional<std::filesystem::path>& resource_dir);

// The first candidate that exists (following links): the resource folder's
// manifest, then, in development builds only, resources/skills-manifest.json
// below the working folder (the source tree). None is no error: callers work
// with an empty map.
std::optional<std::filesystem::path> find_skills_manifest(const std::optional<std::filesystem::path>& resource_dir);
// The same for the running program's resource folder.
std::optional<std::filesystem::path> find_skills_manifest();

// The enabled skills of the manifest at `path`; no path gives an empty map.
// Fails with "Failed to read manifest {path}: {reason}" or "Failed to parse
// manifest {path}: {message at line L column C}".
Result<EnabledManifestSkills> load_skills_manifest(const std::optional<std::filesystem::path>& path);

// Drops disabled entries; a later enabled entry replaces an earlier one of
// the same id, and a disabled one never removes an enabled one.
EnabledManifestSkills enabled_manifest_skills(std::vector<ManifestSkill> skills);

} // namespace lumendesk
