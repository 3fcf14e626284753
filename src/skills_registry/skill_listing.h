#pragma once

#include "common/result.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"

#include <vector>

namespace lumendesk {

// Every registry entry with its private configuration evaluated afresh, in
// display order, after making the runtime ready and normalising the
// built-in entries. Takes the skills lock. The evaluated states are not
// written back.
Result<std::vector<SkillRegistryEntry>> list_installed_skills(const SkillsAppContext& app);

// The listing for given paths: reads the manifest, normalises the built-in
// entries, then list_registry_skills.
Result<std::vector<SkillRegistryEntry>> list_skills_normalized(const SkillsAppContext& app, const SkillPaths& paths);

// Loads the registry, evaluates every entry's private configuration and
// sorts. The first entry whose install path cannot be resolved fails the
// whole listing.
Result<std::vector<SkillRegistryEntry>> list_registry_skills(const SkillPaths& paths);

// Display order: pinned first; then status active, inactive, broken,
// missing, anything else; then the Unicode lower-case name, by code points.
bool compare_installed_skills(const SkillRegistryEntry& first, const SkillRegistryEntry& second);

} // namespace lumendesk
