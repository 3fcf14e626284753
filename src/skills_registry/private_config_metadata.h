#pragma once

#include "common/json_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// A configuration file of the storage folder and the template, also in the
// storage folder, whose content first fills it.
struct TemplateFilePair {
    std::string target;
    std::string template_file;

    bool operator==(const TemplateFilePair&) const = default;
};

// What a skill's front matter declares of its private configuration. Texts
// are trimmed and never empty; when `required` is false every other member
// is unset or empty.
struct SkillPrivateConfigSpec {
    bool required = false;                     // "private-config-required", else "has-private-config"
    std::optional<std::string> form_path;      // "private-config-form-path", relative to the skill folder
    std::optional<std::string> storage_dir;    // "private-config-storage-dir", relative to the skill folder
    std::optional<std::string> entry_type;     // "private-config-entry-type"
    std::vector<std::string> required_files;   // "private-config-required-files", order and duplicates kept
    std::vector<TemplateFilePair> template_files; // "private-config-template-files"
};

inline constexpr std::string_view PRIVATE_CONFIG_REQUIRED_KEY = "private-config-required";
inline constexpr std::string_view HAS_PRIVATE_CONFIG_KEY = "has-private-config";
inline constexpr std::string_view PRIVATE_CONFIG_FORM_PATH_KEY = "private-config-form-path";
inline constexpr std::string_view PRIVATE_CONFIG_STORAGE_DIR_KEY = "private-config-storage-dir";
inline constexpr std::string_view PRIVATE_CONFIG_ENTRY_TYPE_KEY = "private-config-entry-type";
inline constexpr std::string_view PRIVATE_CONFIG_REQUIRED_FILES_KEY = "private-config-required-files";
inline constexpr std::string_view PRIVATE_CONFIG_TEMPLATE_FILES_KEY = "private-config-template-files";

// The defaults wherever a spec is used.
inline constexpr std::string_view DEFAULT_FORM_DEFINITION_FILE = "private-config.form.json";
inline constexpr std::string_view DEFAULT_STORAGE_DIR = ".skilldata";

enum class YesNo { Yes, No, Unset };

// A JSON string, trimmed and lower-cased in ASCII: "1", "yes", "true" are
// Yes; "0", "no", "false" are No; anything else, or no string, is Unset.
YesNo parse_yes_no(const Json* value);

// "target = template" split at the first "=", both sides trimmed; nothing
// when there is no "=" or a side is empty.
std::optional<TemplateFilePair> split_key_value_pair(std::string_view piece);

// Reads the private-configuration keys of a skill's front-matter metadata
// (an entry's metadataRaw). Never fails: metadata that is not an object, or
// keys of the wrong JSON type, leave the members unset.
SkillPrivateConfigSpec read_private_config_metadata(const Json& metadata);

} // namespace lumendesk
