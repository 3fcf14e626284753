/*
 * Works on files relative to a held folder descriptor without following symbolic links below it.
 * open() vets the path, then asks openat2, and turns to the component walk once the kernel has
 * answered ENOSYS or a test has forced it; two process-wide atomic flags hold that choice. Folders
 * are handed on as O_PATH descriptors, which can anchor further calls but cannot be listed, hence
 * the reopenings of ".". Replacements share one routine that fills, flushes and renames.
 */
#include "common/beneath.h"

#include "common/stale_temporaries.h"
#include "common/write_all.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace lumendesk::beneath {

namespace {

std::atomic<bool> g_force_walk { false };
// Set once a call has shown that the kernel has no openat2.
std::atomic<bool> g_no_openat2 { false };

// Call it right after the failed system call, before anything else can change errno; destructors
// of locals run only after the return value is taken.
int fail() { return -errno; }

// Splits at each "/". An inner double slash yields an empty part, but a trailing one yields
// nothing: "a//b" gives "a", "", "b", while "a/" gives just "a".
std::vector<std::string_view> components(std::string_view relative)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The empty path passes, as it stands for the root itself. The last character is tested here
// because components() does not show a trailing slash.
bool plain(std::string_view relative)
{
    if (relative.empty())
        return true;
    if (relative.front() == '/' || relative.back() == '/')
        return false;
    for (std::string_view part : components(relative)) {
        if (part.empty() || part == "." || part == "..")
            return false;
    }
    return true;
}

// -ENOSYS when the kernel lacks openat2.
int open_with_openat2(int root, const std::string& relative, int flags, mode_t mode)
{
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
    while (true) {
        long fd = ::syscall(SYS_openat2, root, relative.empty() ? "." : relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        // EAGAIN reports that a concurrent change disturbed the restricted lookup, so the same
        // question is put again, as after a signal.
        if (errno == EINTR || errno == EAGAIN)
            continue;
        return fail();
    }
}

// One folder below `folder`, never through a link.
int step_into(int folder, const std::string& name)
{
    // O_PATH with O_NOFOLLOW opens a link itself, so the fstat below can tell a link (ELOOP) from
    // another non-folder (ENOTDIR).
    int fd = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return -error;
    }
    if (!S_ISDIR(info.st_mode)) {
        ::close(fd);
        return S_ISLNK(info.st_mode) ? -ELOOP : -ENOTDIR;
    }
    return fd;
}

// For "a/b/c" it steps into a, then b, and opens c from b's descriptor with the caller's flags. A
// folder renamed meanwhile does not matter, since each step starts from an open descriptor and not
// from a path.
int open_by_walk(int root, std::string_view relative, int flags, mode_t mode)
{
    auto parts = components(relative);
    int first = ::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (first < 0)
        return fail();
    UniqueFd current(first);
    if (parts.empty()) {
        if ((flags & O_PATH) != 0)
            return current.release();
        int fd = ::openat(root, ".", flags, mode);
        return fd < 0 ? fail() : fd;
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = step_into(current.get(), std::string(parts[i]));
        if (next < 0)
            return next;
        current = UniqueFd(next);
    }
    std::string last(parts.back());
    int fd = ::openat(current.get(), last.c_str(), flags, mode);
    return fd < 0 ? fail() : fd;
}

// With O_PATH | O_NOFOLLOW the kernel opens a final link itself; that is a
// link on the way as much as any other.
int refuse_final_link(int fd, int flags)
{
    // Without O_PATH, O_NOFOLLOW has already made the open fail on a final link, so only O_PATH
    // descriptors need this look.
    if (fd < 0 || (flags & O_PATH) == 0)
        return fd;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISLNK(info.st_mode)) {
        ::close(fd);
        return -ELOOP;
    }
    return fd;
}

// The target changes only after fill, fchmod, fsync and before_rename have all succeeded; the
// first failure skips the rest. Both callbacks must answer 0 or a positive errno, because the
// result is negated on the way out.
int replace_in_one_step(int folder, const std::string& name, mode_t mode, const std::function<int(int)>& fill,
                        const std::function<int()>& before_rename = {})
{
    bool named = false;
    std::string temporary = process_temporary_name(name);
    int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // These errors mean that the kernel or the file system cannot make unnamed files; others, such
    // as a full disk, are reported as they are.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        named = true;
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    if (fd < 0)
        return fail();
    UniqueFd file(fd);
    int error = fill(file.get());
    // The mode given at creation loses the umask's bits: 0666 under umask 022 would become 0644.
    // fchmod sets it in full.
    if (error == 0 && ::fchmod(file.get(), mode) != 0)
        error = errno;
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    // The last word before the file takes the target's place: everything
    // written and flushed, nothing visible yet.
    if (error == 0 && before_rename)
        error = before_rename();
    if (error != 0) {
        // An unnamed file vanishes when its descriptor closes; only a named one has to be
        // unlinked.
        if (named)
            ::unlinkat(folder, temporary.c_str(), 0);
        return -error;
    }
    if (!named) {
        // The unnamed file gets a name of its own (linkat cannot replace),
        // which the rename then moves over the target.
        std::string proc = "/proc/self/fd/" + std::to_string(file.get());
        ::unlinkat(folder, temporary.c_str(), 0);
        // The unlink before this clears a leftover of the same name, on which linkat would fail
        // with EEXIST. AT_SYMLINK_FOLLOW is needed because the /proc entry is a link to the open
        // file, and the link itself is not what should get the name.
        if (::linkat(AT_FDCWD, proc.c_str(), folder, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return fail();
    }
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        int saved = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        return -saved;
    }
    return 0;
}

// Calls remove_tree for each entry, which calls back here for subfolders, so the recursion goes as
// deep as the folders do.
int remove_entries(int folder)
{
    int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return fail();
    DIR* dir = ::fdopendir(listing);
    // fdopendir takes over the descriptor only on success; then closedir closes it.
    if (!dir) {
        int error = errno;
        ::close(listing);
        return -error;
    }
    // The names are gathered first, so that entries are not deleted while the listing is still
    // being read, and the listing is closed before the descent.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    for (const auto& name : names) {
        // An entry that someone else removed in the meantime is as good as removed here.
        if (int error = remove_tree(folder, name); error < 0 && error != -ENOENT)
            return error;
    }
    return 0;
}

} // namespace

int open(int root, std::string_view relative, int flags, mode_t mode)
{
    if (!plain(relative))
        return -EXDEV;
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (!g_force_walk && !g_no_openat2) {
        int fd = open_with_openat2(root, std::string(relative), flags, mode);
        // An answer other than ENOSYS is final, errors included; the walk is no second try for a
        // path that openat2 refused.
        if (fd != -ENOSYS)
            return refuse_final_link(fd, flags);
        g_no_openat2 = true;
    }
    return refuse_final_link(open_by_walk(root, relative, flags, mode), flags);
}

int open_real_folder(const std::filesystem::path& real)
{
    if (!real.is_absolute())
        return -EINVAL;
    int top = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return fail();
    UniqueFd root(top);
    // Folding ".." by text is right only because the path holds no links. "/srv/data/" becomes
    // "srv/data", without the trailing slash that open() would refuse, and "/" becomes the empty
    // path, the root.
    std::string relative = real.lexically_normal().relative_path().native();
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    return open(root.get(), relative, O_PATH | O_DIRECTORY);
}

int open_parent(int root, std::string_view relative, Parent& out)
{
    if (relative.empty() || !plain(relative))
        return -EXDEV;
    size_t slash = relative.rfind('/');
    // "a/b/c" splits into folder "a/b" and name "c"; a bare "c" leaves the folder empty, which
    // opens the root again.
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    int fd = open(root, folder, O_PATH | O_DIRECTORY);
    if (fd < 0)
        return fd;
    out.folder = UniqueFd(fd);
    out.name = std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
    return 0;
}

int make_folders(int root, std::string_view relative, mode_t mode)
{
    if (!plain(relative))
        return -EXDEV;
    int first = ::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (first < 0)
        return fail();
    UniqueFd current(first);
    for (std::string_view part : components(relative)) {
        std::string name(part);
        // EEXIST says only that the name is taken; step_into then fails if it is a link or not a
        // folder. Folders made before a failure stay.
        if (::mkdirat(current.get(), name.c_str(), mode) != 0 && errno != EEXIST)
            return fail();
        int next = step_into(current.get(), name);
        if (next < 0)
            return next;
        current = UniqueFd(next);
    }
    return current.release();
}

int remove_tree(int folder, const std::string& name)
{
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return fail();
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : fail();
    // O_NOFOLLOW makes this fail if the folder was swapped for a link after the fstatat above.
    int inner = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0)
        return fail();
    UniqueFd child(inner);
    if (int error = remove_entries(child.get()); error < 0)
        return error;
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : fail();
}

int replace_with(int folder, const std::string& name, mode_t mode, const std::function<int(int)>& fill)
{
    return replace_in_one_step(folder, name, mode, fill);
}

int replace_with_bytes(int folder, const std::string& name, mode_t mode, std::string_view bytes,
                       const std::function<int()>& before_rename)
{
    return replace_in_one_step(folder, name, mode, [bytes](int fd) { return write_all(fd, bytes) ? 0 : errno; }, before_rename);
}

int replace_with_copy(int folder, const std::string& name, mode_t mode, int source)
{
    // copy_contents answers a negative errno and fill must give a positive one, hence the minus
    // sign.
    return replace_in_one_step(folder, name, mode, [source](int fd) { return -copy_contents(source, fd); });
}

int copy_contents(int from, int to)
{
    // A large file goes in pieces, and each whole piece is handed to the
    // disk as soon as it is copied, so a flush at the end waits only for the
    // last ones instead of writing the whole file after the copy.
    constexpr size_t PIECE = 8u << 20;
    off_t at = ::lseek(to, 0, SEEK_CUR); // -1 where `to` has no position
    bool ranged = true;
    char buffer[65536];
    while (true) {
        if (ranged) {
            ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, PIECE, 0);
            if (copied > 0 && at >= 0) {
                // A file of 20 MiB copied in full pieces starts write-back twice, for the first 16
                // MiB; the last 4 MiB wait for the caller's flush.
                if (copied == static_cast<ssize_t>(PIECE))
                    ::sync_file_range(to, at, copied, SYNC_FILE_RANGE_WRITE);
                at += copied;
            }
            if (copied > 0)
                continue;
            if (copied == 0)
                return 0;
            if (errno == EINTR)
                continue;
            // These errors say that copy_file_range does not suit this pair of descriptors. Both
            // file positions have moved with what was copied so far, so read and write carry on
            // from there.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
                return fail();
            ranged = false;
        }
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail();
        if (got == 0)
            return 0;
        if (!write_all(to, std::string_view(buffer, static_cast<size_t>(got))))
            return fail();
    }
}

void force_component_walk(bool on)
{
    g_force_walk = on;
}

} // namespace lumendesk::beneath
