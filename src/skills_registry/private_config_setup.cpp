/*
 * Prepares, evaluates and locates the private configuration of one registry entry. The entry
 * points derive the spec from the entry's metadata, resolve the install folder and hand both to
 * the storage and evaluation functions. init_private_config must create the storage folder before
 * it copies templates, and copy before it evaluates, so that the state and the opened path it
 * returns take in the files just made. The first error ends a call.
 */
#include "skills_registry/private_config_setup.h"

#include "common/paths.h"
#include "common/whole_file.h"
#include "skills_registry/private_config_evaluation.h"
#include "skills_registry/private_config_storage.h"
#include "skills_registry/skill_files.h"
#include "skills_registry/skill_paths.h"

#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// Copies one template to its target; false when the pair was passed over.
Result<bool> copy_template(const fs::path& skill_dir, const fs::path& storage, const TemplateFilePair& pair)
{
    auto target = private_config_target(skill_dir, storage, pair.target);
    if (!target)
        return target.error();
    // The template is only read, so it needs to stay inside the skill folder but not the storage
    // folder, unlike the target.
    auto source = private_config_file(skill_dir, storage, pair.template_file);
    if (!source)
        return source.error();
    // Both names are checked before this line, so a refused name fails the call even when the
    // target exists and nothing would be copied.
    if (private_config_exists(*target) || !private_config_exists(*source))
        return false;
    auto failed = [&](const std::string& reason) {
        return Error("Failed to initialize " + path_text(*target) + " from " + path_text(*source) + ": " + reason);
    };
    // The template is read completely before anything is written, so a failed read leaves no
    // target behind.
    auto bytes = read_whole_file(*source);
    if (!bytes)
        return failed(bytes.error().message());
    if (auto written = write_private_config_file(skill_dir, *target, *bytes); !written)
        return failed(written.error().message());
    return true;
}

} // namespace

std::optional<fs::path> private_config_open_target(const fs::path& skill_dir, const SkillPrivateConfigSpec& spec)
{
    auto storage = private_config_storage_folder(skill_dir, spec);
    if (!storage)
        return std::nullopt;
    // The order decides the answer: with "a.json" required and "b.json" a template target, b.json
    // is returned only when a.json does not exist. The views point into `spec`, which outlives
    // them.
    std::vector<std::string_view> names(spec.required_files.begin(), spec.required_files.end());
    for (const auto& pair : spec.template_files)
        names.push_back(pair.target);
    for (std::string_view name : names) {
        auto file = private_config_target(skill_dir, *storage, name);
        if (file && private_config_exists(*file))
            return *file;
    }
    if (private_config_exists(*storage))
        return *storage;
    return std::nullopt;
}

Result<fs::path> private_config_dir(const SkillRegistryEntry& entry, const fs::path& home)
{
    SkillPrivateConfigSpec spec = read_private_config_metadata(entry.metadata_raw);
    auto skill_dir = skill_install_dir(entry, home);
    if (!skill_dir)
        return skill_dir.error();
    if (auto target = private_config_open_target(*skill_dir, spec))
        return *target;
    // An empty answer above means either a refused storage folder or that nothing exists yet.
    // Asking again tells them apart: the first gives the error, the second the path.
    return private_config_storage_folder(*skill_dir, spec);
}

Result<SkillPrivateConfigInitResult> init_private_config(const SkillRegistryEntry& entry, const fs::path& home)
{
    SkillPrivateConfigInitResult result;
    result.skill_code = entry.code;
    SkillPrivateConfigSpec spec = read_private_config_metadata(entry.metadata_raw);
    // Decided before the install folder is looked up, so a skill that requires nothing gets an
    // answer even when that folder cannot be resolved.
    if (!spec.required) {
        result.private_config = private_config_not_required();
        return result;
    }
    auto skill_dir = skill_install_dir(entry, home);
    if (!skill_dir)
        return skill_dir.error();
    auto storage = private_config_storage_folder(*skill_dir, spec);
    if (!storage)
        return storage.error();
    if (auto created = create_private_config_storage(*skill_dir, *storage); !created)
        return created.error();

    for (const auto& pair : spec.template_files) {
        auto copied = copy_template(*skill_dir, *storage, pair);
        if (!copied)
            return copied.error();
        // False means the pair was passed over, so a file that was there before this call is not
        // listed.
        if (*copied)
            result.initialized_files.push_back(home_relative_path(*storage / pair.target, home));
    }

    result.private_config = validate_private_config(*skill_dir, spec, home);
    if (auto target = private_config_open_target(*skill_dir, spec))
        result.opened_path = home_relative_path(*target, home);
    return result;
}

Result<SkillPrivateConfigState> private_config_status(const SkillRegistryEntry& entry, const fs::path& home)
{
    SkillPrivateConfigSpec spec = read_private_config_metadata(entry.metadata_raw);
    // The same early answer as in init_private_config: no install folder is needed for it.
    if (!spec.required)
        return private_config_not_required();
    auto skill_dir = skill_install_dir(entry, home);
    if (!skill_dir)
        return skill_dir.error();
    return validate_private_config(*skill_dir, spec, home);
}

} // namespace lumendesk
