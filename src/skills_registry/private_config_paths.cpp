/*
 * Lists the paths of a spec or a form that contained_path refuses, as text for a report. The
 * storage folder and the form path are taken from the skill folder, file names from the storage
 * folder. Both public checks collect through note_if_outside, and an empty list means that nothing
 * was refused.
 */
#include "skills_registry/private_config_paths.h"

#include "skills_registry/contained_path.h"

#include <string_view>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

std::string_view storage_dir_text(const SkillPrivateConfigSpec& spec)
{
    return spec.storage_dir ? std::string_view(*spec.storage_dir) : DEFAULT_STORAGE_DIR;
}

// `base` is where `relative` starts, `skill_dir` the limit it must keep to; the two differ for
// files of the storage folder.
void note_if_outside(std::vector<std::string>& entries, const fs::path& skill_dir, const fs::path& base,
                     std::string_view source, std::string_view relative)
{
    if (!contained_path(skill_dir, base, relative))
        entries.push_back(std::string(source) + ": " + std::string(relative));
}

} // namespace

fs::path private_config_storage_dir(const fs::path& skill_dir, const SkillPrivateConfigSpec& spec)
{
    // A plain join: an absolute storage_dir would replace skill_dir altogether, so the result
    // alone proves nothing about where it lies.
    return skill_dir / std::string(storage_dir_text(spec));
}

std::vector<std::string> uncontained_spec_paths(const fs::path& skill_dir, const SkillPrivateConfigSpec& spec)
{
    std::vector<std::string> entries;
    note_if_outside(entries, skill_dir, skill_dir, PRIVATE_CONFIG_STORAGE_DIR_KEY, storage_dir_text(spec));
    note_if_outside(entries, skill_dir, skill_dir, PRIVATE_CONFIG_FORM_PATH_KEY,
                    spec.form_path ? std::string_view(*spec.form_path) : DEFAULT_FORM_DEFINITION_FILE);
    // The checks go on even when the storage folder itself was refused above, so one call can
    // report several entries.
    fs::path storage = private_config_storage_dir(skill_dir, spec);
    for (const auto& file : spec.required_files)
        note_if_outside(entries, skill_dir, storage, PRIVATE_CONFIG_REQUIRED_FILES_KEY, file);
    for (const auto& pair : spec.template_files) {
        note_if_outside(entries, skill_dir, storage, PRIVATE_CONFIG_TEMPLATE_FILES_KEY, pair.target);
        note_if_outside(entries, skill_dir, storage, PRIVATE_CONFIG_TEMPLATE_FILES_KEY, pair.template_file);
    }
    return entries;
}

std::vector<std::string> uncontained_form_files(const fs::path& skill_dir, const SkillPrivateConfigSpec& spec,
                                                const FormDefinition& form)
{
    std::vector<std::string> entries;
    fs::path storage = private_config_storage_dir(skill_dir, spec);
    for (const auto& file : form.files)
        note_if_outside(entries, skill_dir, storage, DEFAULT_FORM_DEFINITION_FILE, file.file);
    return entries;
}

} // namespace lumendesk
