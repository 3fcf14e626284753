/*
 * Puts the tray image on disk in a folder private to this user. The folder is created or accepted,
 * checked for type and owner, then tightened, and only after that is the file replaced; the first
 * failing step ends the call with an error naming the path.
 */
#include "main_window/tray_icon_file.h"

#include "common/atomic_file.h"
#include "common/paths.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lumendesk {

Result<std::filesystem::path> write_tray_icon_file(const std::filesystem::path& folder, std::string_view file_name,
                                                   std::string_view image)
{
    // mkdir makes only the last path component, so the parent must exist. EEXIST passes because
    // the checks below decide whether what is there may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error("Failed to create " + path_text(folder) + ": " + std::strerror(errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return Error("Failed to inspect " + path_text(folder) + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return Error("Refusing icon folder " + path_text(folder) + ": not a private folder of this user");
    // 0077 masks the group and other bits: 0755 leaves 0055 and is reset to 0700, while 0500
    // leaves 0 and stays.
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return Error("Failed to restrict " + path_text(folder) + ": " + std::strerror(errno));

    const std::filesystem::path file = folder / std::string(file_name);
    // Exactly 0600, also over a leftover of an earlier crash.
    if (const std::error_code failed = replace_file_atomic(file, image, 0600))
        return Error("Failed to write " + path_text(file) + ": " + failed.message());
    return file;
}

} // namespace lumendesk
