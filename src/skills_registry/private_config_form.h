#pragma once

// The settings form of a skill's private configuration: its form definition
// filled with the current values of the configuration files, and the save
// that writes entered texts back into those files as JSON values.

#include "common/json_text.h"
#include "common/result.h"
#include "common/strict_json.h"
#include "skills_registry/private_config_metadata.h"
#include "skills_registry/private_config_state.h"
#include "skills_registry/registry_entry.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// Shown when the definition gives no description of its own.
inline constexpr std::string_view DEFAULT_PRIVATE_CONFIG_FORM_DESCRIPTION =
    "这些字段仅保存在本机，不会被上传、不会主动被 AI 读取。";

struct SkillPrivateConfigFormField {
    std::string path;
    std::string label;
    std::string value; // the current value as text
    std::string example;
};

struct SkillPrivateConfigFormFile {
    std::string file;
    std::string label;
    std::string description;
    std::vector<SkillPrivateConfigFormField> fields;
};

struct SkillPrivateConfigForm {
    std::string skill_code;
    std::string title;
    std::string description;
    std::string storage_dir;   // home-relative, whether or not it exists
    std::string selected_file; // the definition's first file
    std::vector<SkillPrivateConfigFormFile> files;
    SkillPrivateConfigState private_config;
};

// One entered value: the text for the field at `path` of the file `file`.
struct SkillPrivateConfigFormInput {
    std::string file;
    std::string path;
    std::string value;
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillPrivateConfigFormField> {
    using T = lumendesk::SkillPrivateConfigFormField;
    static constexpr std::string_view name = "SkillPrivateConfigFormField";
    static constexpr auto fields = std::tuple {
        required_field("path", &T::path),
        required_field("label", &T::label),
        required_field("value", &T::value),
        required_field("example", &T::example),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillPrivateConfigFormFile> {
    using T = lumendesk::SkillPrivateConfigFormFile;
    static constexpr std::string_view name = "SkillPrivateConfigFormFile";
    static constexpr auto fields = std::tuple {
        required_field("file", &T::file),
        required_field("label", &T::label),
        required_field("description", &T::description),
        required_field("fields", &T::fields),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillPrivateConfigForm> {
    using T = lumendesk::SkillPrivateConfigForm;
    static constexpr std::string_view name = "SkillPrivateConfigForm";
    static constexpr auto fields = std::tuple {
        required_field("skillCode", &T::skill_code),
        required_field("title", &T::title),
        required_field("description", &T::description),
        required_field("storageDir", &T::storage_dir),
        required_field("selectedFile", &T::selected_file),
        required_field("files", &T::files),
        required_field("privateConfig", &T::private_config),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillPrivateConfigFormInput> {
    using T = lumendesk::SkillPrivateConfigFormInput;
    static constexpr std::string_view name = "SkillPrivateConfigFormInput";
    static constexpr auto fields = std::tuple {
        required_field("file", &T::file),
        required_field("path", &T::path),
        required_field("value", &T::value),
    };
};

namespace lumendesk {

// The document of one configuration file: the file when it exists, else the
// template of the first template pair whose target is exactly `file`, else
// "{file}.template", else an empty object. Fails with "Failed to read {path}:
// {reason}", "Failed to parse {path}: {message}" or a refusal of a name that
// would leave the skill folder.
Result<Json> read_config_values(const std::filesystem::path& skill_dir, const std::filesystem::path& storage,
                                std::string_view file, const SkillPrivateConfigSpec& spec);

// Builds the form; creates nothing. Fails with "Skill {code} does not require
// private config", the skill folder's and the form definition's errors, or
// the first configuration file that cannot be read.
Result<SkillPrivateConfigForm> build_private_config_form(const SkillRegistryEntry& entry,
                                                         const std::filesystem::path& home);

// Writes the inputs of each declared file into it (inputs for files the
// definition does not name are ignored), then builds the form afresh. The
// storage folder is created even when nothing is written; folders inside it
// are not. Fails with the texts of the build, "Failed to create {folder}:
// {reason}", "Failed to write {file}: {reason}" or a refusal of a name that
// would leave the skill folder; files written before a failure stay.
Result<SkillPrivateConfigForm> save_private_config_form(const SkillRegistryEntry& entry,
                                                        const std::filesystem::path& home,
                                                        const std::vector<SkillPrivateConfigFormInput>& values);

} // namespace lumendesk
