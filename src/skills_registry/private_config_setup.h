#pragma once

// A skill's private configuration on disk: preparing its storage folder from
// the package's templates, its evaluated state, and the place the user opens
// to edit it. Every call reads the declaration afresh from the entry's
// metadataRaw; nothing is cached.

#include "common/result.h"
#include "common/strict_json.h"
#include "skills_registry/private_config_metadata.h"
#include "skills_registry/private_config_state.h"
#include "skills_registry/registry_entry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumendesk {

struct SkillPrivateConfigInitResult {
    std::string skill_code;
    std::optional<std::string> opened_path;    // home-relative; null when there is nothing to open
    std::vector<std::string> initialized_files; // home-relative, the files this call made from templates
    SkillPrivateConfigState private_config;     // evaluated after the copying
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillPrivateConfigInitResult> {
    using T = lumendesk::SkillPrivateConfigInitResult;
    static constexpr std::string_view name = "SkillPrivateConfigInitResult";
    static constexpr auto fields = std::tuple {
        required_field("skillCode", &T::skill_code),
        optional_field("openedPath", &T::opened_path),
        required_field("initializedFiles", &T::initialized_files),
        required_field("privateConfig", &T::private_config),
    };
};

namespace lumendesk {

// The first of these that exists: each required file, each template target
// (names that would leave the skill folder are passed over), then the
// storage folder itself. Nothing when none exists.
std::optional<std::filesystem::path> private_config_open_target(const std::filesystem::path& skill_dir,
                                                                const SkillPrivateConfigSpec& spec);

// The path to open for the user: the open target, else the storage folder
// even though it does not exist yet (also for a skill that declares nothing).
Result<std::filesystem::path> private_config_dir(const SkillRegistryEntry& entry, const std::filesystem::path& home);

// Creates the storage folder and copies each template to its target that
// does not exist yet (existing files are never replaced; a missing template
// is passed over), then evaluates. A skill that declares nothing is answered
// at once and nothing is touched. Fails with "Unable to resolve install path
// for skill {code}: {installPath}", "Failed to create {folder}: {reason}",
// "Failed to initialize {target} from {template}: {reason}" or a refusal of a
// name that would leave the skill folder; copies made before stay.
Result<SkillPrivateConfigInitResult> init_private_config(const SkillRegistryEntry& entry,
                                                         const std::filesystem::path& home);

// The evaluated state; creates and changes nothing.
Result<SkillPrivateConfigState> private_config_status(const SkillRegistryEntry& entry,
                                                      const std::filesystem::path& home);

} // namespace lumendesk
