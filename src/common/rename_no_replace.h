#pragma once

#include <filesystem>
#include <system_error>

namespace lumendesk {

// Moves a file or folder to a name that must not exist yet. Unlike rename(),
// it never replaces what is already there (not even an empty folder): the
// move fails with EEXIST instead, decided by the kernel in one step. Both
// names must lie on the same file system (EXDEV otherwise). Returns the
// system's error, empty on success.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace lumendesk
