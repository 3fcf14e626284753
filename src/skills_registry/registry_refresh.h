#pragma once

#include "common/result.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"

#include <optional>
#include <string>
#include <vector>

namespace lumendesk {

// Rebuilds skills-registry.json from the skill folders and the built-in
// manifest, validates the skills new to the registry whose source type is
// `source_type_for_new` (none: nothing is validated and the validator is not
// even looked for), saves the registry, logs "refresh_registry" with every
// code and returns the listing. A registry file that does not load counts as
// absent; it is copied into skills-backups before the new one replaces it.
// Any failure before the save leaves the registry and the log untouched.
// Takes the skills lock.
Result<std::vector<SkillRegistryEntry>> refresh_skills_registry(const SkillsAppContext& app, const SkillPaths& paths,
                                                                const std::optional<std::string>& source_type_for_new);
// The same, answering the listing's text (list_registry_skills_text).
Result<std::string> refresh_skills_registry_text(const SkillsAppContext& app, const SkillPaths& paths,
                                                 const std::optional<std::string>& source_type_for_new);

// Runs the validator on each entry of `rebuilt` whose code the previous
// registry did not know and whose sourceType equals `source_type` exactly,
// and stores its risk verdict, dependency information and the time in the
// entry. With a source type the validator must be found even when no entry
// needs it. The first failure ends the run; the entries already changed
// are then the caller's to discard.
VoidResult revalidate_skills(const SkillsAppContext& app, SkillRegistry& rebuilt, const SkillRegistry* previous,
                             const std::optional<std::string>& source_type);

} // namespace lumendesk
