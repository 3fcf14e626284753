#pragma once

#include "common/result.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"

#include <string_view>

namespace lumendesk {

// Switches a skill on ("active") or off ("inactive"): makes the runtime
// ready, then toggle_skill_status for the current home folder; the entry
// answered carries its private-configuration state evaluated afresh, as the
// listing's entries do. Takes the skills lock.
Result<SkillRegistryEntry> set_installed_skill_status(const SkillsAppContext& app, std::string_view skill_code,
                                                      std::string_view next_status);

// Moves the skill's folder between skills and inactive-skills (the folders
// follow from the code, never from the stored installPath), records the new
// status, place and time in the registry and logs "toggle_status". A folder
// is never moved onto anything that exists, not even an empty folder. When
// the registry cannot be saved the folder is moved back. Asking for the
// status the entry has already changes nothing and returns it.
Result<SkillRegistryEntry> toggle_skill_status(const SkillPaths& paths, std::string_view skill_code,
                                               std::string_view next_status);

} // namespace lumendesk
