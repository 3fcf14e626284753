#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "skills_registry/skills_app_context.h"

#include <string>
#include <string_view>

namespace lumendesk {

// The bodies of the page's commands list_installed_skills and
// set_installed_skill_status (arguments `skillCode`, `nextStatus`), with the
// arguments already read by the dispatch. Results are the compact records
// the page reads: a list of registry entries (as its compact JSON text,
// written straight from the entries: a listing can hold tens of thousands),
// or the one updated entry.
Result<std::string> list_installed_skills_command(const SkillsAppContext& app);
Result<OrderedJson> set_installed_skill_status_command(const SkillsAppContext& app, std::string_view skill_code,
                                                       std::string_view next_status);

} // namespace lumendesk
