#pragma once

#include "common/result.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skill_scan.h"
#include "skills_registry/skills_manifest.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lumendesk {

// The working state of one rebuild, fixed before the first entry is built
// except for `next` and `seen_codes`, which advance as folders are taken.
struct SkillRecordCursor {
    // Their front matter is moved into the entries as they are made.
    std::span<ScannedSkillDir> skill_dirs;
    size_t next = 0;
    std::unordered_set<std::string> seen_codes;
    const EnabledManifestSkills* manifest = nullptr;
    // The previous registry's entries by code; the last of a repeated code stands.
    std::unordered_map<std::string, const SkillRegistryEntry*> previous_by_code;
    std::optional<std::string> source_type; // for skills new to the registry
    std::unordered_set<std::string> invalid_codes;
    std::filesystem::path home;
    std::string now;
};

// Rebuilds the registry's entries from the two skills folders: one entry
// per folder code (the folder in skills wins over one in inactive-skills),
// keeping from the previous registry what the folders do not hold (source,
// times, verdict, dependencies) and taking the rest from SKILL.md and the
// manifest; previous entries whose folder is gone follow, as "missing".
// Writes nothing. Fails with "Unable to determine home directory" or the
// scan's error.
Result<SkillRegistry> sync_registry_with_directories(const SkillPaths& paths, const EnabledManifestSkills& manifest,
                                                     const SkillRegistry* previous,
                                                     const std::optional<std::string>& source_type_for_new);

// The entry of the next folder whose code has not been seen, or none when no
// folder is left.
std::optional<SkillRegistryEntry> next_skill_record(SkillRecordCursor& cursor);

// "基础" for a base skill, then "自建" for the source types "self_created"
// and "external_imported".
std::vector<std::string> skill_tags(std::string_view source_type, bool is_base_skill);

// Pinned in the listing: exactly these two codes.
bool is_pinned_skill_code(std::string_view code);

} // namespace lumendesk
