#include "common/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace lumendesk {

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return std::error_code(error, std::generic_category());
    // A file system without the flag: check first, then rename. Another
    // process could slip in between, which the flag alone rules out.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0)
        return std::make_error_code(std::errc::file_exists);
    if (errno != ENOENT)
        return std::error_code(errno, std::generic_category());
    if (::rename(from.c_str(), to.c_str()) != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}

} // namespace lumendesk
