#pragma once

#include "common/result.h"
#include "skills_registry/skill_paths.h"

#include <filesystem>
#include <optional>

namespace lumendesk {

// Before a rebuild replaces a registry file that would not load, copies it
// into skills-backups as "skills-registry-unreadable-{UTC %Y%m%d%H%M%S%3f}.json"
// (a "-2", "-3"... suffix when that name is taken), so its entries are not
// lost without a trace. Returns the copy, or none when there is no file.
// Fails with "Failed to back up unreadable registry {path} to {copy}: {reason}";
// the caller must then leave the file alone.
Result<std::optional<std::filesystem::path>> back_up_unloadable_registry(const SkillPaths& paths);

} // namespace lumendesk
