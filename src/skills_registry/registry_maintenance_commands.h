#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "skills_registry/skills_app_context.h"

#include <optional>
#include <string>

namespace lumendesk {

// The bodies of the page's commands refresh_installed_skills_registry
// (argument `defaultSourceTypeForNew`, text or none),
// inspect_installed_skills_consistency and repair_installed_skills_registry,
// with the arguments already read by the dispatch. Each builds the skills
// paths from the current home folder ("Unable to determine home directory"
// without one) and takes the skills lock. Results are the compact records
// the page reads: the list of registry entries, the consistency report, the
// repair result; the refresh's list as its JSON text.
Result<std::string> refresh_installed_skills_registry_command(const SkillsAppContext& app,
                                                              const std::optional<std::string>& default_source_type_for_new);
// Runs before the skills runtime is made ready, on purpose: it reports what
// is on disk as it is.
Result<OrderedJson> inspect_installed_skills_consistency_command();
Result<OrderedJson> repair_installed_skills_registry_command(const SkillsAppContext& app);

} // namespace lumendesk
