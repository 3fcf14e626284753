#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lumendesk {

// What the skills operations need of the running application: where its
// resources are (skills-builtin, skills-manifest.json) and its package
// information. Commands pass running_app_context(); tests pass their own
// resources.
struct SkillsAppContext {
    std::optional<std::filesystem::path> resource_dir; // none when unknown
    std::string product_name;
    std::string version;
};

SkillsAppContext running_app_context();

} // namespace lumendesk
