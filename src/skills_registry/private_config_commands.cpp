#include "skills_registry/private_config_commands.h"

#include "common/paths.h"
#include "common/strict_json.h"
#include "skills_registry/private_config_form.h"
#include "skills_registry/private_config_setup.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_lock.h"

#include <algorithm>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// Finds the entry and runs the operation on it with the home folder. The
// registry is read as stored: no refresh, no seeding, no folder created.
template <typename Operation>
auto with_registry_skill(std::string_view skill_code, Operation&& operation)
    -> decltype(operation(std::declval<const SkillRegistryEntry&>(), std::declval<const fs::path&>()))
{
    auto lock = lock_skills();
    auto home = require_home_dir();
    if (!home)
        return home.error();
    auto registry = load_registry(skill_paths(*home));
    if (!registry)
        return registry.error();
    const auto& entries = registry->skills;
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& candidate) { return candidate.code == skill_code; });
    if (entry == entries.end())
        return Error("Skill not found: " + std::string(skill_code));
    return operation(*entry, *home);
}

template <typename T>
Result<OrderedJson> as_json(Result<T> result)
{
    if (!result)
        return result.error();
    return strict_json::to_json(*result);
}

bool is_json_file_name(const fs::path& file)
{
    std::string extension = file.extension().native();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension == ".json";
}

// What may be handed to the opener for `path`: a folder, or a regular JSON
// file (judged where a link leads); for anything else the folder holding it.
// A path that does not exist is handed on as it is, for the opener to refuse.
fs::path openable(const fs::path& path)
{
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status))
        return path;
    fs::path real = fs::canonical(path, ec);
    if (!ec && fs::is_regular_file(status) && is_json_file_name(path) && is_json_file_name(real))
        return path;
    return path.parent_path();
}

} // namespace

Result<OrderedJson> get_installed_skill_private_config_status(std::string_view skill_code)
{
    return as_json(with_registry_skill(skill_code, private_config_status));
}

Result<OrderedJson> init_installed_skill_private_config(std::string_view skill_code)
{
    return as_json(with_registry_skill(skill_code, init_private_config));
}

Result<OrderedJson> get_installed_skill_private_config_form(std::string_view skill_code)
{
    return as_json(with_registry_skill(skill_code, build_private_config_form));
}

Result<OrderedJson> save_installed_skill_private_config_form(std::string_view skill_code, const Json& values)
{
    auto inputs = strict_json::parse<std::vector<SkillPrivateConfigFormInput>>(json_compact(values));
    if (!inputs)
        return inputs.error();
    return as_json(with_registry_skill(skill_code, [&](const SkillRegistryEntry& entry, const fs::path& home) {
        return save_private_config_form(entry, home, *inputs);
    }));
}

Result<OrderedJson> open_installed_skill_private_config(std::string_view skill_code, const SystemOpener& opener)
{
    auto path = with_registry_skill(skill_code, private_config_dir);
    if (!path)
        return path.error();
    fs::path target = openable(*path);
    std::string text = path_text(target);
    auto opened = opener ? opener(target) : VoidResult(Error("no system opener is available"));
    if (!opened)
        return Error("Failed to open " + text + ": " + opened.error().message());
    return OrderedJson(text);
}

} // namespace lumendesk
