#pragma once

#include "common/result.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"
#include "skills_registry/skills_manifest.h"

#include <string>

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

// The listings above as the page gets them: the compact JSON text of the
// entries, the same text strict_json::to_compact writes of
// list_installed_skills and of list_registry_skills. While the registry
// file holds the text it held at an earlier listing (and the built-in
// skills are the same), the entries are not read from it and written out
// again: only the private configurations are evaluated afresh, and the
// built-in entries checked against their SKILL.md as normalising does.
Result<std::string> list_installed_skills_text(const SkillsAppContext& app);
// list_registry_skills' text; `manifest` only says which entries a later
// listing checks that way.
Result<std::string> list_registry_skills_text(const SkillPaths& paths, const EnabledManifestSkills& manifest);

// Display order: pinned first; then status active, inactive, broken,
// missing, anything else; then the Unicode lower-case name, by code points.
bool compare_installed_skills(const SkillRegistryEntry& first, const SkillRegistryEntry& second);

} // namespace lumendesk
