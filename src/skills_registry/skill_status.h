#pragma once

#include "common/result.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"

#include <string>
#include <string_view>
#include <vector>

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

// Puts the registry back in line with the folders after a switch that was
// cut off between moving the folder and saving the registry: an "active" or
// "inactive" entry whose folder is gone from its own side but present on the
// other takes the status and place of where the folder is (the folder is what
// the agent and the user see), with the time now, and the change is logged as
// "reconcile_status". A skill with folders on both sides or on neither is
// left to the consistency inspection. Nothing is written when nothing
// disagrees. Answers the codes changed. The caller holds the skills lock.
Result<std::vector<std::string>> reconcile_skill_status_folders(const SkillPaths& paths);

// The skills runtime at program start: ensure_skill_runtime, the removal of
// a registry temporary that a killed save left behind, then the
// reconciliation above. Takes the skills lock. The start-up clean-up of
// stale temporaries must begin only after it (see the function's body).
VoidResult start_skill_runtime(const SkillsAppContext& app);

} // namespace lumendesk
