#pragma once

#include "common/result.h"

#include <filesystem>
#include <string_view>

namespace lumendesk {

// `relative` joined to `base`, provided the result stays inside `root`: the
// text must be a relative path, and the joined path must lie within `root`
// both after lexical normalising ("a/../../x" leaves) and after following
// the links that exist on the way (a link inside that points outside
// leaves). `base` is `root` or a folder below it. Used for every path a skill
// package names, so that nothing outside the skill's folder is read or
// written on its behalf. The error holds only the reason; callers name the
// offending entry.
Result<std::filesystem::path> contained_path(const std::filesystem::path& root, const std::filesystem::path& base,
                                             std::string_view relative);

} // namespace lumendesk
