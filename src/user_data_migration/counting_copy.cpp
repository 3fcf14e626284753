#include "user_data_migration/counting_copy.h"

#include "common/paths.h"
#include "common/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// (device, inode) of the folders on the way down; a folder met again on
// that way is a link cycle.
using FolderIdentity = std::pair<dev_t, ino_t>;
using FolderTrail = std::vector<FolderIdentity>;

FolderIdentity identity_of(const struct stat& info)
{
    return { info.st_dev, info.st_ino };
}

bool on_trail(const FolderTrail& trail, const struct stat& info)
{
    return std::find(trail.begin(), trail.end(), identity_of(info)) != trail.end();
}

std::string reason(int error)
{
    return std::strerror(error);
}

Error failed(std::string_view action, const fs::path& path, int error)
{
    return Error("Failed to " + std::string(action) + " " + path_text(path) + ": " + reason(error));
}

class DirectoryStream {
public:
    explicit DirectoryStream(DIR* dir) : m_dir(dir) {}
    ~DirectoryStream()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;

    DIR* get() const { return m_dir; }
    int fd() const { return ::dirfd(m_dir); }

private:
    DIR* m_dir;
};

bool is_dot_entry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opens a folder for listing; errno is set when the result is empty.
DIR* open_listing(int parent_fd, const char* name)
{
    int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return dir;
}

// Moves the bytes inside the kernel where it can (copy_file_range, then
// sendfile) and falls back to a plain read/write loop for file systems that
// support neither.
int copy_contents(int in, int out, off_t size)
{
    off_t remaining = size;
    while (remaining > 0) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(remaining), 0);
        if (n > 0) {
            remaining -= n;
            continue;
        }
        if (n == 0)
            return 0; // the file shrank while we copied
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
            return errno;
        break;
    }
    while (remaining > 0) {
        ssize_t n = ::sendfile(out, in, nullptr, static_cast<size_t>(remaining));
        if (n > 0) {
            remaining -= n;
            continue;
        }
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        break;
    }
    if (remaining == 0 && size > 0)
        return 0;
    // Neither kernel path works here (or the size said nothing, as for some
    // special files): copy by hand up to the end of the file.
    constexpr size_t BUFFER_SIZE = 1 << 20;
    auto buffer = std::make_unique_for_overwrite<char[]>(BUFFER_SIZE);
    while (true) {
        ssize_t n = ::read(in, buffer.get(), BUFFER_SIZE);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        ssize_t written = 0;
        while (written < n) {
            ssize_t w = ::write(out, buffer.get() + written, static_cast<size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += w;
        }
    }
}

std::string temporary_name()
{
    // Unique within the process through the counter and between processes
    // through the id; a leftover of the same name is handled by the caller.
    // The id is asked each time: a forked child must not write under its
    // parent's id, which the start-up clean-up takes for a live writer.
    static std::atomic<unsigned long> s_counter { 0 };
    return ".lumendesk-copy-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter) + ".tmp";
}

// Copies the file that `source_name` (relative to `source_dir`, or a full
// path with AT_FDCWD) leads to into `target_name` inside `target_dir`. The
// bytes go to a temporary file first and are renamed over the target only
// when complete. Returns 0 or the errno of the failed step.
int copy_one_file(int source_dir, const char* source_name, int target_dir, const char* target_name)
{
    // O_NONBLOCK keeps a FIFO from stalling the open; non-regular files are
    // refused below, as the system's file copy does.
    UniqueFd in(::openat(source_dir, source_name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid())
        return errno;
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return ENOTSUP;

    std::string temporary = temporary_name();
    UniqueFd out(::openat(target_dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.valid() && errno == EEXIST) {
        // Left by an earlier process of the same id that was killed mid-copy.
        ::unlinkat(target_dir, temporary.c_str(), 0);
        out.reset(::openat(target_dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
    if (!out.valid())
        return errno;
    auto abandon = [&](int error) {
        out.reset();
        ::unlinkat(target_dir, temporary.c_str(), 0);
        return error;
    };
    if (int error = copy_contents(in.get(), out.get(), info.st_size))
        return abandon(error);
    if (::fchmod(out.get(), info.st_mode & 0777) != 0)
        return abandon(errno);
    const timespec times[2] = { info.st_atim, info.st_mtim };
    if (::futimens(out.get(), times) != 0)
        return abandon(errno);
    if (int error = out.close_checked())
        return abandon(error);
    if (::renameat(target_dir, temporary.c_str(), target_dir, target_name) != 0)
        return abandon(errno);
    return 0;
}

// Creates one folder like create_directories does for its last step: an
// existing folder (or a link to one) is fine, anything else is refused.
int make_folder(int parent_fd, const char* name)
{
    if (::mkdirat(parent_fd, name, 0777) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    struct stat info {};
    if (::fstatat(parent_fd, name, &info, 0) != 0)
        return EEXIST;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

bool target_present(int dir_fd, const char* name)
{
    struct stat info {};
    return ::fstatat(dir_fd, name, &info, 0) == 0;
}

VoidResult copy_folder_contents(DirectoryStream& source, const fs::path& source_path, int target_fd,
                                const fs::path& target_path, CopyMode mode, FolderTrail& trail);

// Creates the target folder, opens the source listing and copies into it.
VoidResult copy_folder(int source_parent, const char* source_name, const fs::path& source_path,
                       int target_parent, const char* target_name, const fs::path& target_path,
                       CopyMode mode, FolderTrail& trail)
{
    if (int error = make_folder(target_parent, target_name))
        return failed("create", target_path, error);
    UniqueFd target(::openat(target_parent, target_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.valid())
        return failed("create", target_path, errno);
    DIR* listing = open_listing(source_parent, source_name);
    if (!listing)
        return failed("read", source_path, errno);
    DirectoryStream source(listing);

    struct stat source_info {}, target_info {};
    if (::fstat(source.fd(), &source_info) != 0)
        return failed("read", source_path, errno);
    if (::fstat(target.get(), &target_info) != 0)
        return failed("create", target_path, errno);
    size_t depth = trail.size();
    trail.push_back(identity_of(source_info));
    trail.push_back(identity_of(target_info));
    auto result = copy_folder_contents(source, source_path, target.get(), target_path, mode, trail);
    trail.resize(depth);
    return result;
}

VoidResult copy_folder_contents(DirectoryStream& source, const fs::path& source_path, int target_fd,
                                const fs::path& target_path, CopyMode mode, FolderTrail& trail)
{
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(source.get());
        if (!entry) {
            if (errno != 0)
                return Error(reason(errno));
            return {};
        }
        const char* name = entry->d_name;
        if (is_dot_entry(name))
            continue;
        bool is_folder = false;
        struct stat info {};
        if (entry->d_type != DT_REG && ::fstatat(source.fd(), name, &info, 0) == 0)
            is_folder = S_ISDIR(info.st_mode);
        if (is_folder) {
            // A link back to a folder on the way down (or into the copy
            // itself) would copy ever deeper; it is not followed again.
            if (on_trail(trail, info))
                continue;
            auto result = copy_folder(source.fd(), name, source_path / name, target_fd, name, target_path / name, mode, trail);
            if (!result)
                return result;
            continue;
        }
        if (mode == CopyMode::Keeping && target_present(target_fd, name))
            continue;
        if (int error = copy_one_file(source.fd(), name, target_fd, name))
            return Error("Failed to copy " + path_text(source_path / name) + " to " + path_text(target_path / name) + ": " + reason(error));
    }
}

VoidResult count_folder(int parent_fd, const char* name, const fs::path& path, PathCounts& counts, FolderTrail& trail)
{
    DIR* listing = open_listing(parent_fd, name);
    if (!listing)
        return failed("read", path, errno);
    DirectoryStream folder(listing);
    struct stat folder_info {};
    if (::fstat(folder.fd(), &folder_info) != 0)
        return failed("read", path, errno);
    size_t depth = trail.size();
    trail.push_back(identity_of(folder_info));
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(folder.get());
        if (!entry) {
            int error = errno;
            trail.resize(depth);
            if (error != 0)
                return Error(reason(error));
            return {};
        }
        if (is_dot_entry(entry->d_name))
            continue;
        struct stat info {};
        if (::fstatat(folder.fd(), entry->d_name, &info, 0) != 0) {
            trail.resize(depth);
            return failed("stat", path / entry->d_name, errno);
        }
        if (S_ISDIR(info.st_mode)) {
            if (on_trail(trail, info))
                continue;
            auto result = count_folder(folder.fd(), entry->d_name, path / entry->d_name, counts, trail);
            if (!result) {
                trail.resize(depth);
                return result;
            }
            continue;
        }
        counts.file_count += 1;
        counts.total_size += static_cast<std::uint64_t>(info.st_size);
    }
}

} // namespace

bool path_exists_following_links(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

VoidResult count_dir_contents(const fs::path& folder, PathCounts& counts)
{
    FolderTrail trail;
    return count_folder(AT_FDCWD, folder.c_str(), folder, counts, trail);
}

Result<PathCounts> stat_path_counts(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        return PathCounts { 1, static_cast<std::uint64_t>(info.st_size) };
    PathCounts counts;
    if (auto counted = count_dir_contents(path, counts); !counted)
        return counted.error();
    return counts;
}

Result<std::optional<PathCounts>> copy_path_counting(const fs::path& source, const fs::path& target, CopyMode mode)
{
    struct stat source_info {};
    if (::stat(source.c_str(), &source_info) != 0)
        return std::optional<PathCounts>();

    if (S_ISDIR(source_info.st_mode)) {
        std::error_code ec;
        fs::create_directories(target, ec);
        if (ec)
            return Error("Failed to create " + path_text(target) + ": " + ec.message());
        FolderTrail trail;
        if (auto copied = copy_folder(AT_FDCWD, source.c_str(), source, AT_FDCWD, target.c_str(), target, mode, trail); !copied)
            return copied.error();
    } else if (mode == CopyMode::Keeping && path_exists_following_links(target)) {
        // The file already there stays; only its counts are reported.
    } else {
        fs::path parent = target.parent_path();
        if (!parent.empty()) {
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (ec)
                return Error("Failed to create " + path_text(parent) + ": " + ec.message());
        }
        fs::path name = target.filename();
        UniqueFd parent_fd(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int error = name.empty() ? EISDIR
            : !parent_fd.valid() ? errno
                                 : copy_one_file(AT_FDCWD, source.c_str(), parent_fd.get(), name.c_str());
        if (error)
            return Error("Failed to copy " + path_text(source) + " to " + path_text(target) + ": " + reason(error));
    }
    auto counts = stat_path_counts(target);
    if (!counts)
        return counts.error();
    return std::optional<PathCounts>(*counts);
}

} // namespace lumendesk
