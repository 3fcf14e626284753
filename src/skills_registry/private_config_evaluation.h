#pragma once

#include "common/result.h"
#include "skills_registry/private_config_metadata.h"
#include "skills_registry/private_config_state.h"
#include "skills_registry/registry_entry.h"

#include <filesystem>

namespace lumendesk {

// The state of a skill that declares no private configuration, checked now.
SkillPrivateConfigState private_config_not_required();

// The skill's folder from the entry's installPath: "~/" and the rest below
// the home folder, or an absolute path as it is (it need not exist).
// Anything else fails with "Unable to resolve install path for skill
// {code}: {installPath}". Looks at no file.
Result<std::filesystem::path> skill_install_dir(const SkillRegistryEntry& entry, const std::filesystem::path& home);

// Evaluates a skill that requires private configuration (spec.required):
// storage folder, form definition, required files, then the fields of each
// form file; the first stage that finds a problem decides. Never fails:
// every problem is part of the state. Paths the package names must stay
// inside the skill folder; any that does not makes the state "invalid",
// naming it, and nothing is looked at there.
SkillPrivateConfigState validate_private_config(const std::filesystem::path& install_dir,
                                                const SkillPrivateConfigSpec& spec, const std::filesystem::path& home);

// The entry's state evaluated afresh, `spec` being what its metadataRaw
// declares; an unresolvable install path (only looked at when
// configuration is required) is the error.
Result<SkillPrivateConfigState> registry_private_config(const SkillRegistryEntry& entry, const SkillPrivateConfigSpec& spec,
                                                        const std::filesystem::path& home);

// Replaces the entry's privateConfig with its state evaluated afresh from
// its metadataRaw and its folder. An unresolvable install path (only looked
// at when configuration is required) is returned and leaves the entry as it
// was.
VoidResult registry_private_config_state(SkillRegistryEntry& entry, const std::filesystem::path& home);

} // namespace lumendesk
