/*
 * Reads whole files as checked UTF-8 text or JSON and copies folder trees. Both public copies end
 * in one recursive walk, which takes source entries by path but reaches target entries by name
 * below an open folder descriptor, so a path swapped or linked inside the destination cannot lead
 * it elsewhere. The handler pointer picks the link policy: null reads links through, otherwise
 * they are handed over and skipped. Errors travel up as error codes and end the walk at once.
 */
#include "skills_registry/skill_files.h"

#include "common/beneath.h"
#include "common/paths.h"
#include "common/strict_json.h"
#include "common/unique_fd.h"
#include "common/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lumendesk {

namespace fs = std::filesystem;

bool exists_following_links(const fs::path& path)
{
    // A failed stat of whatever cause gives false, so a path that may not be searched counts as
    // absent too.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<std::string> read_utf8_file(const fs::path& file)
{
    auto text = read_whole_file(file);
    if (text && !is_valid_utf8(*text))
        return Error("file is not valid UTF-8");
    return text;
}

Result<Json> read_json_file(const fs::path& file)
{
    auto text = read_utf8_file(file);
    if (!text)
        return Error("Failed to read " + path_text(file) + ": " + text.error().message());
    auto value = strict_json::parse_value(*text);
    if (!value)
        return Error("Failed to parse " + path_text(file) + ": " + value.error().message());
    return std::move(value).value();
}

namespace {

std::error_code system_error(int error)
{
    return std::error_code(error, std::generic_category());
}

// Copies one file into the folder `destination` under `name`: the source
// read through its links, the target reached without following any (a link
// already at the name fails with ELOOP rather than redirecting the copy).
std::error_code copy_file_into(const fs::path& source, int destination, const std::string& name)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the source is a FIFO. The type is
    // then checked on the open descriptor, so what was checked is what gets read.
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid())
        return system_error(errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return system_error(errno);
    // Reached for a link to a folder, since copy_tree takes real folders itself.
    if (S_ISDIR(info.st_mode))
        return system_error(EISDIR);
    if (!S_ISREG(info.st_mode))
        return system_error(ENOTSUP);
    mode_t mode = info.st_mode & 07777;
    UniqueFd out(::openat(destination, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.valid())
        return system_error(errno);
    if (int error = beneath::copy_contents(in.get(), out.get()); error < 0)
        return system_error(-error);
    // The mode given at creation is cut by the umask and does nothing for a file already there. A
    // 0775 source under umask 022 is created as 0755, and this makes it 0775.
    if (::fchmod(out.get(), mode) != 0)
        return system_error(errno);
    return {};
}

std::error_code copy_tree(const fs::path& source, int destination, const SkippedLinkHandler* skipped_link)
{
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec)
        return ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return ec;
        fs::file_status status = it->symlink_status(ec);
        if (ec)
            return ec;
        if (skipped_link && fs::is_symlink(status)) {
            (*skipped_link)(it->path());
            continue;
        }
        std::string name = it->path().filename().native();
        if (fs::is_directory(status)) {
            // An existing entry is accepted so that trees merge; if it is no folder, the
            // O_DIRECTORY open below fails.
            if (::mkdirat(destination, name.c_str(), 0777) != 0 && errno != EEXIST)
                return system_error(errno);
            int fd = beneath::open(destination, name, O_PATH | O_DIRECTORY);
            if (fd < 0)
                return system_error(-fd);
            UniqueFd inner(fd);
            if (auto failed = copy_tree(it->path(), inner.get(), skipped_link))
                return failed;
            continue;
        }
        if (auto failed = copy_file_into(it->path(), destination, name))
            return failed;
    }
    // A failed increment turns the iterator into the end iterator, so a listing error leaves the
    // loop and is returned here.
    return ec;
}

std::error_code copy_tree(const fs::path& source, const fs::path& destination, const SkippedLinkHandler* skipped_link)
{
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec)
        return ec;
    // Only the top folder is opened by its path; everything below hangs on this descriptor.
    UniqueFd folder(::open(destination.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return system_error(errno);
    return copy_tree(source, folder.get(), skipped_link);
}

} // namespace

std::error_code copy_dir_recursive(const fs::path& source, const fs::path& destination)
{
    return copy_tree(source, destination, nullptr);
}

std::error_code copy_dir_recursive_without_links(const fs::path& source, const fs::path& destination,
                                                 const SkippedLinkHandler& skipped_link)
{
    return copy_tree(source, destination, &skipped_link);
}

} // namespace lumendesk
