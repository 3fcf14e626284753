#pragma once

#include "common/result.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_manifest.h"

namespace lumendesk {

// Brings every registry entry whose code is an enabled manifest id in line
// with the manifest and the skill's SKILL.md (base flag, pin, tags, name,
// description, version, category, metadataRaw). Saves the registry and logs
// "normalize_builtin_registry" only when a value changed, so a second run
// writes nothing. Fails with the load, save or log error.
VoidResult normalize_builtin_entries(const SkillPaths& paths, const EnabledManifestSkills& manifest);

// Brings one entry whose code is `skill`'s in line as the above does, saving
// nothing; true when a value changed.
bool normalize_builtin_entry(const SkillPaths& paths, const ManifestSkill& skill, SkillRegistryEntry& entry);

// The same on a registry already loaded from `paths`, which is left as saved.
VoidResult normalize_builtin_entries(const SkillPaths& paths, const EnabledManifestSkills& manifest, SkillRegistry& registry);

} // namespace lumendesk
