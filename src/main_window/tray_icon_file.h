#pragma once

#include "common/result.h"

#include <filesystem>
#include <string_view>

namespace lumendesk {

// The tray's host shows an icon only from a file: writes the image bytes to
// `folder`/`file_name`, the folder private to this user (made with mode
// 0700; a symlink or someone else's folder is refused, looser modes are
// tightened) and the file mode 0600, replaced in one step. Answers the
// file's path.
Result<std::filesystem::path> write_tray_icon_file(const std::filesystem::path& folder, std::string_view file_name,
                                                   std::string_view image);

} // namespace lumendesk
