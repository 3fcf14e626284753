/*
 * Converts registry entries and their parts to JSON text and back. The work is done by strict_json
 * from the RecordFields lists in the header, so a new struct member is neither written nor read
 * until it is listed there.
 */
#include "skills_registry/registry_entry.h"

namespace lumendesk {

std::string serialize_registry_entry(const SkillRegistryEntry& entry)
{
    return strict_json::to_compact(entry);
}

std::string serialize_registry_entry_pretty(const SkillRegistryEntry& entry)
{
    return strict_json::to_pretty(entry);
}

Result<SkillRegistryEntry> deserialize_registry_entry(std::string_view text)
{
    return strict_json::parse<SkillRegistryEntry>(text);
}

std::string serialize_validation_summary(const SkillValidationSummary& summary)
{
    return strict_json::to_compact(summary);
}

Result<SkillValidationSummary> deserialize_validation_summary(std::string_view text)
{
    return strict_json::parse<SkillValidationSummary>(text);
}

std::string serialize_dependency_info(const SkillDependencyInfo& info)
{
    return strict_json::to_compact(info);
}

Result<SkillDependencyInfo> deserialize_dependency_info(std::string_view text)
{
    return strict_json::parse<SkillDependencyInfo>(text);
}

// The key must stay the same as the one in the field list of SkillRegistryEntry.
void serialize_field_dependency_info(OrderedJson& object, const SkillDependencyInfo& info)
{
    object.emplace("dependencyInfo", strict_json::to_json(info));
}

// The match is exact: "builtin" gives score 5, while "Builtin" or an empty text gives 20.
SkillValidationSummary default_validation_summary(std::string_view source_type)
{
    if (source_type == "builtin")
        return { 5, "low", "builtin skill" };
    return { 20, "medium", "Initialized from local skill directory" };
}

} // namespace lumendesk
