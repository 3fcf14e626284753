#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace lumendesk {

// The candidate folders of a skill code (in skills, then in inactive-skills)
// that exist, links followed.
std::vector<std::filesystem::path> existing_paths_only(std::vector<std::filesystem::path> candidates);

// Removes a skill's folders from skills and inactive-skills. They are first
// moved into skills-backups ("{code}-uninstall-{active|inactive}-{UTC
// %Y%m%d%H%M%S%3f}") and deleted only once the registry has been refreshed;
// when the refresh fails, the folders go back and the registry file gets its
// former bytes. Pinned skills are refused, and so is a code that is not one
// plain folder name. Logs "uninstall_skill" and answers the refreshed
// listing, where a removed skill that had an entry shows as "missing". The
// caller holds the skills lock.
Result<std::vector<SkillRegistryEntry>> remove_installed_skill(const SkillsAppContext& app, const SkillPaths& paths,
                                                               std::string_view skill_code);

// The command body of uninstall_installed_skill: makes the skills runtime
// ready and removes the skill under the skills lock.
Result<OrderedJson> uninstall_installed_skill_command(const SkillsAppContext& app, std::string_view skill_code);

} // namespace lumendesk
