/*
 * Locates, checks and loads a skill's form definition, and merges the required files it marks with
 * those of the spec. Path building and the containment check share one path text, so the file
 * checked is the file read.
 */
#include "skills_registry/form_definition.h"

#include "common/paths.h"
#include "skills_registry/contained_path.h"
#include "skills_registry/skill_files.h"

#include <set>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// The view may point into `spec`, so it must not outlive it.
std::string_view form_path_text(const SkillPrivateConfigSpec& spec)
{
    return spec.form_path ? std::string_view(*spec.form_path) : DEFAULT_FORM_DEFINITION_FILE;
}

} // namespace

fs::path form_definition_path(const fs::path& skill_dir, const SkillPrivateConfigSpec& spec)
{
    return skill_dir / std::string(form_path_text(spec));
}

Result<FormDefinition> load_form_definition(const fs::path& skill_dir, const SkillPrivateConfigSpec& spec)
{
    fs::path file = form_definition_path(skill_dir, spec);
    std::string file_text = path_text(file);
    // Must precede the read: joining an absolute form path would replace skill_dir altogether, and
    // "../x.json" would climb out of it.
    auto contained = contained_path(skill_dir, skill_dir, form_path_text(spec));
    if (!contained)
        return Error("Failed to read " + file_text + ": " + contained.error().message());
    auto text = read_utf8_file(file);
    if (!text)
        return Error("Failed to read " + file_text + ": " + text.error().message());
    auto form = strict_json::parse<FormDefinition>(*text);
    if (!form)
        return Error("Failed to parse " + file_text + ": " + form.error().message());
    if (form->files.empty())
        return Error(file_text + " does not declare any config files");
    return form;
}

std::vector<std::string> required_config_files(const std::vector<std::string>& required_files,
                                               const std::vector<FormDefinitionFile>& form_files)
{
    // The set both sorts and removes duplicates: {"b", "a"} with a required form file "a" gives
    // {"a", "b"}. Names compare as text, so "./a" and "a" stay separate.
    std::set<std::string> names(required_files.begin(), required_files.end());
    for (const auto& file : form_files) {
        if (file.required)
            names.insert(file.file);
    }
    return { names.begin(), names.end() };
}

} // namespace lumendesk
