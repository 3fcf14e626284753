#pragma once

// The page's five private-configuration commands. Each finds the skill's
// entry in the registry file by its exact code (the first entry of that
// code in file order) and runs one operation on it; the answer is the
// operation's record as JSON, or its failure text unchanged.

#include "common/json_text.h"
#include "common/result.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace lumendesk {

// Opens a folder or a file with the system's handler for it (a file
// manager, an editor), never by running it. The error holds the reason only.
// The desktop layer supplies it.
using SystemOpener = std::function<VoidResult(const std::filesystem::path&)>;

Result<OrderedJson> get_installed_skill_private_config_status(std::string_view skill_code);
Result<OrderedJson> init_installed_skill_private_config(std::string_view skill_code);
Result<OrderedJson> get_installed_skill_private_config_form(std::string_view skill_code);
// `values`: the list of inputs as the dispatch checked it, each an object
// with the text members file, path and value (or an array of those three).
Result<OrderedJson> save_installed_skill_private_config_form(std::string_view skill_code, const Json& values);
// Opens the first existing configuration file, else the storage folder, and
// answers its path. Only a folder or a JSON file is handed to the opener: a
// package's script or launcher at that place is never started; its folder is
// opened instead. Fails with "Failed to open {path}: {reason}".
Result<OrderedJson> open_installed_skill_private_config(std::string_view skill_code, const SystemOpener& opener);

} // namespace lumendesk
