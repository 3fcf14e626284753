/*
 * Fills a skill's form definition with the values its configuration files hold, and merges entered
 * values back into those files. Both operations first turn the registry entry into a spec, a skill
 * folder, a definition and a storage folder. Building then reads one document per declared file
 * and picks out the field values, while saving changes those documents, writes them and builds the
 * form again from disk. Both get their documents through the same lookup, so the first save of a
 * file starts from its template when there is one.
 */
#include "skills_registry/private_config_form.h"

#include "common/paths.h"
#include "common/white_space.h"
#include "skills_registry/form_definition.h"
#include "skills_registry/private_config_evaluation.h"
#include "skills_registry/private_config_storage.h"
#include "skills_registry/private_config_values.h"
#include "skills_registry/skill_files.h"
#include "skills_registry/skill_paths.h"

#include <set>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// Everything both operations need before they look at a configuration file.
struct FormContext {
    SkillPrivateConfigSpec spec;
    fs::path skill_dir;
    fs::path storage;
    FormDefinition definition;
};

// Each step needs the one before: the spec and the skill folder locate the definition and the
// storage folder. The first failure is returned, so a faulty definition is reported before a
// storage problem.
Result<FormContext> open_form(const SkillRegistryEntry& entry, const fs::path& home)
{
    FormContext context;
    context.spec = read_private_config_metadata(entry.metadata_raw);
    if (!context.spec.required)
        return Error("Skill " + entry.code + " does not require private config");
    auto skill_dir = skill_install_dir(entry, home);
    if (!skill_dir)
        return skill_dir.error();
    context.skill_dir = std::move(skill_dir).value();
    auto definition = load_form_definition(context.skill_dir, context.spec);
    if (!definition)
        return definition.error();
    context.definition = std::move(definition).value();
    auto storage = private_config_storage_folder(context.skill_dir, context.spec);
    if (!storage)
        return storage.error();
    context.storage = std::move(storage).value();
    return context;
}

Result<SkillPrivateConfigForm> assemble_form(const SkillRegistryEntry& entry, const fs::path& home,
                                             const FormContext& context)
{
    SkillPrivateConfigForm form;
    form.skill_code = entry.code;
    form.title = context.definition.title;
    const std::string& description = context.definition.description;
    // A description of white space alone counts as none; any other is passed on untrimmed.
    form.description = trim_white_space(description).empty() ? std::string(DEFAULT_PRIVATE_CONFIG_FORM_DESCRIPTION)
                                                             : description;
    form.storage_dir = home_relative_path(context.storage, home);
    // front() requires a definition with at least one file; on an empty list its behaviour is
    // undefined.
    form.selected_file = context.definition.files.front().file;
    // Missing files or invalid fields do not fail the form; they travel in this state beside the
    // values. A configuration file that cannot be parsed still fails the build in the loop below.
    form.private_config = validate_private_config(context.skill_dir, context.spec, home);
    for (const auto& definition_file : context.definition.files) {
        auto document = read_config_values(context.skill_dir, context.storage, definition_file.file, context.spec);
        if (!document)
            return document.error();
        SkillPrivateConfigFormFile file { definition_file.file, definition_file.label, definition_file.description, {} };
        for (const auto& field : definition_file.fields)
            file.fields.push_back({ field.path, field.label, json_value_text(*document, field.path), field.example });
        form.files.push_back(std::move(file));
    }
    return form;
}

} // namespace

Result<Json> read_config_values(const fs::path& skill_dir, const fs::path& storage, std::string_view file,
                                const SkillPrivateConfigSpec& spec)
{
    auto path = private_config_file(skill_dir, storage, file);
    if (!path)
        return path.error();
    // An existing file is used alone: nothing is filled in from a template, and if it cannot be
    // read that error is returned instead of falling back.
    if (private_config_exists(*path))
        return read_json_file(*path);
    for (const auto& pair : spec.template_files) {
        if (pair.target != file)
            continue;
        // The pair's template name passes the same path check as the file itself, and a refusal
        // ends the lookup with an error. A template that merely does not exist leads on to the
        // "{file}.template" fallback.
        auto template_path = private_config_file(skill_dir, storage, pair.template_file);
        if (!template_path)
            return template_path.error();
        if (private_config_exists(*template_path))
            return read_json_file(*template_path);
        break; // only the first pair for this file counts
    }
    // For "conf.json" this tries "conf.json.template". A refused path here is not reported; the
    // lookup goes on to the empty object.
    auto fallback = private_config_file(skill_dir, storage, std::string(file) + ".template");
    if (fallback && private_config_exists(*fallback))
        return read_json_file(*fallback);
    // An empty object gives a save something to set members in when neither a file nor a template
    // exists.
    return Json::object();
}

Result<SkillPrivateConfigForm> build_private_config_form(const SkillRegistryEntry& entry, const fs::path& home)
{
    auto context = open_form(entry, home);
    if (!context)
        return context.error();
    return assemble_form(entry, home, *context);
}

Result<SkillPrivateConfigForm> save_private_config_form(const SkillRegistryEntry& entry, const fs::path& home,
                                                        const std::vector<SkillPrivateConfigFormInput>& values)
{
    auto context = open_form(entry, home);
    if (!context)
        return context.error();
    // The folder has to exist before the loop, which writes the files into it.
    if (auto created = create_private_config_storage(context->skill_dir, context->storage); !created)
        return created.error();

    std::set<std::string> written;
    for (const auto& definition_file : context->definition.files) {
        const std::string& name = definition_file.file;
        if (written.count(name))
            continue; // listed twice: its inputs are in already
        bool has_input = false;
        for (const auto& input : values)
            has_input = has_input || input.file == name;
        // A file without inputs is left alone, so saving one file neither rewrites the others nor
        // creates them from their templates.
        if (!has_input)
            continue;
        auto path = private_config_target(context->skill_dir, context->storage, name);
        if (!path)
            return path.error();
        // The inputs are laid over the current document, not a blank one, so members the form does
        // not show survive: with "token" and "port" stored, an input for "token" leaves "port" in
        // place.
        auto document = read_config_values(context->skill_dir, context->storage, name, context->spec);
        if (!document)
            return document.error();
        // All inputs for this file go into the document in list order before it is written, so the
        // file is written once however many fields changed.
        for (const auto& input : values) {
            if (input.file == name)
                set_json_path(*document, input.path, form_text_to_json(input.value));
        }
        if (auto saved = write_private_config_file(context->skill_dir, *path, json_pretty(*document) + "\n"); !saved)
            return Error("Failed to write " + path_text(*path) + ": " + saved.error().message());
        written.insert(name);
    }
    // Reads everything back from disk, so the answer shows the values as stored and a state
    // evaluated after the save. The registry entry is const here, so its own private_config stays
    // as it was.
    return build_private_config_form(entry, home);
}

} // namespace lumendesk
