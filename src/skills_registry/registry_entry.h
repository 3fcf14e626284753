#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "common/strict_json.h"
#include "skills_registry/private_config_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// The risk verdict on a skill.
struct SkillValidationSummary {
    std::uint8_t score = 0; // higher is riskier
    std::string level;      // "low", "medium", "high", "blocked" (any text when read)
    std::string summary;
};

// What a skill declares that it needs: each item an object {type, value}
// built from the front-matter "requires-" keys, but any JSON is kept.
struct SkillDependencyInfo {
    bool requires_confirmation = false;
    std::vector<Json> items;
};

// One installed skill in skills-registry.json and in command results.
// The reader checks no values: any text is taken for status, source type,
// level and the time stamps.
struct SkillRegistryEntry {
    std::string id;
    std::string code;         // the skill's folder name in skills or inactive-skills
    std::string name;
    std::string description;
    std::string version;
    std::string status;       // "active", "inactive", "broken", "missing"
    std::string source_type;  // "builtin", "external_imported", "repo", "self_created"
    bool is_base_skill = false;
    bool is_pinned = false;
    std::optional<std::string> category;
    std::vector<std::string> tags;
    std::string install_path; // home-relative form
    std::optional<std::string> backup_path;
    std::string created_at;
    std::string installed_at;
    std::string updated_at;
    std::optional<std::string> last_validated_at;
    SkillValidationSummary validation;
    SkillDependencyInfo dependency_info;
    std::optional<SkillPrivateConfigState> private_config; // key left out when absent, never null
    Json metadata_raw;        // the front matter's key-value map, written back as read (null included)
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillValidationSummary> {
    using T = lumendesk::SkillValidationSummary;
    static constexpr std::string_view name = "SkillValidationSummary";
    static constexpr auto fields = std::tuple {
        required_field("score", &T::score),
        required_field("level", &T::level),
        required_field("summary", &T::summary),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillDependencyInfo> {
    using T = lumendesk::SkillDependencyInfo;
    static constexpr std::string_view name = "SkillDependencyInfo";
    static constexpr auto fields = std::tuple {
        required_field("requiresConfirmation", &T::requires_confirmation),
        required_field("items", &T::items),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillRegistryEntry> {
    using T = lumendesk::SkillRegistryEntry;
    static constexpr std::string_view name = "SkillRegistryEntry";
    static constexpr auto fields = std::tuple {
        required_field("id", &T::id),
        required_field("code", &T::code),
        required_field("name", &T::name),
        required_field("description", &T::description),
        required_field("version", &T::version),
        required_field("status", &T::status),
        required_field("sourceType", &T::source_type),
        required_field("isBaseSkill", &T::is_base_skill),
        required_field("isPinned", &T::is_pinned),
        optional_field("category", &T::category),
        required_field("tags", &T::tags),
        required_field("installPath", &T::install_path),
        optional_field("backupPath", &T::backup_path),
        required_field("createdAt", &T::created_at),
        required_field("installedAt", &T::installed_at),
        required_field("updatedAt", &T::updated_at),
        optional_field("lastValidatedAt", &T::last_validated_at),
        required_field("validation", &T::validation),
        required_field("dependencyInfo", &T::dependency_info),
        optional_field("privateConfig", &T::private_config, Absent::Omit),
        required_field("metadataRaw", &T::metadata_raw),
    };
};

namespace lumendesk {

// Compact JSON text of an entry, as command results carry it.
std::string serialize_registry_entry(const SkillRegistryEntry& entry);
// The entry indented by two spaces a level, as in the registry file (whose
// writer embeds strict_json::to_json(entry) at its depth).
std::string serialize_registry_entry_pretty(const SkillRegistryEntry& entry);
// Reads one entry from the whole text; the error is the reader's message.
Result<SkillRegistryEntry> deserialize_registry_entry(std::string_view text);

std::string serialize_validation_summary(const SkillValidationSummary& summary);
Result<SkillValidationSummary> deserialize_validation_summary(std::string_view text);
std::string serialize_dependency_info(const SkillDependencyInfo& info);
Result<SkillDependencyInfo> deserialize_dependency_info(std::string_view text);

// Adds the member `dependencyInfo` to an object being written, after the
// members already in it (an entry's writer and the import preview's use it,
// so both carry the same form).
void serialize_field_dependency_info(OrderedJson& object, const SkillDependencyInfo& info);

// The summary of an entry with no earlier verdict to keep: score 5, "low",
// "builtin skill" for the source type "builtin" exactly; otherwise score 20,
// "medium", "Initialized from local skill directory".
SkillValidationSummary default_validation_summary(std::string_view source_type);

} // namespace lumendesk
