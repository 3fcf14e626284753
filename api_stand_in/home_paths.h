#pragma once

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumendesk::api {

namespace fs = std::filesystem;

enum class ExpandHome { No, Yes };

// Turns a path text from a request into a path below `root` (the home folder
// unless said otherwise). "~" and "~/..." are expanded only with
// ExpandHome::Yes; the path must then be absolute. ".." parts are resolved
// and links followed as far as the path exists, so neither can lead out of
// `root`. Errors read "Path is required", "Path must be absolute: {path}" or
// "Path is outside the home folder: {path}".
Result<fs::path> resolve_user_path(std::string_view text, const fs::path& root, ExpandHome expand);

// Whether `path` is `root` itself or lies below it (both taken as given).
bool is_within(const fs::path& path, const fs::path& root);

// The first executable called `name` on PATH (or `name` itself when it is an
// absolute path to an executable).
std::optional<fs::path> find_program(std::string_view name);

} // namespace lumendesk::api
