#pragma once

#include "common/result.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumendesk {

// Changes a rebuilt registry before it is saved (the refresh revalidates new
// skills here); given the previous registry, or null when none loaded.
using BeforeRegistrySave = std::function<VoidResult(SkillRegistry& rebuilt, const SkillRegistry* previous)>;

// The rebuild shared by the refresh and the repair: reads the built-in
// manifest (no manifest: none built in; an unreadable one fails), loads the
// previous registry (a load failure counts as none), rebuilds from the
// folders, runs `before_save`, copies a registry file that did not load into
// skills-backups, saves, and appends one `transaction` line with every code.
// A failure before the save writes nothing. Returns the saved registry.
Result<SkillRegistry> rebuild_registry(const SkillsAppContext& app, const SkillPaths& paths,
                                       const std::optional<std::string>& source_type_for_new, std::string_view transaction,
                                       const BeforeRegistrySave& before_save = {});

} // namespace lumendesk
