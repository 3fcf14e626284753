#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "common/strict_json.h"
#include "skills_registry/private_config_metadata.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumendesk {

// One value inside a configuration file, located by member names joined
// with ".".
struct FormDefinitionField {
    std::string path;
    std::string label;
    std::string example;
    bool required = false;              // must be present and not blank
    std::optional<Json> expected_value; // the value it must hold; null means none
};

// One configuration file of the form, relative to the storage folder.
struct FormDefinitionFile {
    std::string file;
    std::string label;
    std::string description;
    bool required = false; // must exist
    std::vector<FormDefinitionField> fields;
};

// A skill's private-configuration form (private-config.form.json); read
// only. Texts are kept exactly as written.
struct FormDefinition {
    std::string title;
    std::string description;
    std::vector<FormDefinitionFile> files; // never empty once loaded
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::FormDefinitionField> {
    using T = lumendesk::FormDefinitionField;
    static constexpr std::string_view name = "FormDefinitionField";
    static constexpr bool array_may_end_early = true;
    static constexpr auto fields = std::tuple {
        required_field("path", &T::path),
        required_field("label", &T::label),
        defaulted_field("example", &T::example),
        defaulted_field("required", &T::required),
        optional_field("expectedValue", &T::expected_value),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::FormDefinitionFile> {
    using T = lumendesk::FormDefinitionFile;
    static constexpr std::string_view name = "FormDefinitionFile";
    static constexpr bool array_may_end_early = true;
    static constexpr auto fields = std::tuple {
        required_field("file", &T::file),
        required_field("label", &T::label),
        defaulted_field("description", &T::description),
        defaulted_field("required", &T::required),
        defaulted_field("fields", &T::fields),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::FormDefinition> {
    using T = lumendesk::FormDefinition;
    static constexpr std::string_view name = "FormDefinition";
    static constexpr bool array_may_end_early = true;
    static constexpr auto fields = std::tuple {
        required_field("title", &T::title),
        defaulted_field("description", &T::description),
        required_field("files", &T::files),
    };
};

namespace lumendesk {

// The form definition file: the skill folder joined with the spec's
// form_path, else with private-config.form.json. Path arithmetic only.
std::filesystem::path form_definition_path(const std::filesystem::path& skill_dir, const SkillPrivateConfigSpec& spec);

// Reads the form definition afresh. Fails with "Failed to read {path}:
// {reason}", "Failed to parse {path}: {message at line L column C}" or
// "{path} does not declare any config files". A form path that is not
// relative or leaves the skill folder is not read: "Failed to read {path}:
// {why the path is refused}".
Result<FormDefinition> load_form_definition(const std::filesystem::path& skill_dir, const SkillPrivateConfigSpec& spec);

// The spec's required files and the files the form marks as required, once
// each, in ascending byte order.
std::vector<std::string> required_config_files(const std::vector<std::string>& required_files,
                                               const std::vector<FormDefinitionFile>& form_files);

} // namespace lumendesk
