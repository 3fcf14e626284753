#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>

namespace lumendesk::api {

// Opens a file or folder with the desktop's default application (xdg-open,
// started directly with the path as its only argument). Fails without a
// desktop session or without xdg-open.
VoidResult open_with_system(const std::filesystem::path& path);

// Opens a file for editing; answers the name of what opened it.
Result<std::string> open_in_editor(const std::filesystem::path& path);

} // namespace lumendesk::api
