/*
 * Names the temporary files of this process and clears away those that earlier processes left. The
 * clean-up opens the data folder, notes its device and walks down from there, with one Walk
 * carrying the limits and the running count through the recursion. A name must first match one of
 * the known patterns; remove_if_stale() then checks the file itself before unlinking it. Folders
 * are handled through descriptors, so the walk does not depend on paths that may be renamed
 * meanwhile.
 */
#include "common/stale_temporaries.h"

#include "common/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace lumendesk {

namespace {

constexpr std::string_view REGISTRY_TEMPORARY = "skills-registry.json.tmp";

bool digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "<pid>-<n>.tmp" → pid.
bool pid_and_count(std::string_view rest, long& pid)
{
    constexpr std::string_view SUFFIX = ".tmp";
    if (rest.size() <= SUFFIX.size() || rest.substr(rest.size() - SUFFIX.size()) != SUFFIX)
        return false;
    rest.remove_suffix(SUFFIX.size());
    size_t dash = rest.find('-');
    // For "4242-7.tmp" the dash is at 4 and the pid is 4242. At most nine digits are taken, so the
    // number fits a pid_t without overflow.
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)) || dash > 9)
        return false;
    pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
    return pid > 0;
}

// ".<name>.lumendesk-page-<token>.tmp": a file the page writes in pieces
// before it takes the target's place.
bool is_page_temporary(std::string_view name)
{
    constexpr std::string_view MARK = ".lumendesk-page-";
    constexpr std::string_view SUFFIX = ".tmp";
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(SUFFIX))
        return false;
    // The last mark counts, since the file's own name may contain one too. In
    // ".a.lumendesk-page-x.tmp" it is at 2; a mark at 1 would mean an empty name, and the last
    // comparison demands a token of at least one character.
    size_t mark = name.rfind(MARK);
    return mark != std::string_view::npos && mark > 1 && mark + MARK.size() < name.size() - SUFFIX.size();
}

bool process_runs(long pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists; EPERM means that it
    // does, but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

struct Walk {
    dev_t device;
    std::time_t started;
    std::size_t removed = 0;
};

void remove_if_stale(int folder, const std::string& name, Walk& walk)
{
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return;
    // Times are compared in whole seconds, so a file changed in the very second of `started` is
    // kept.
    if (info.st_mtime >= walk.started)
        return;
    if (::unlinkat(folder, name.c_str(), 0) == 0)
        ++walk.removed;
}

void clean_folder(int folder, bool top, Walk& walk, int depth)
{
    // The stream takes over this second descriptor and closedir() closes it, while `folder` stays
    // open for the calls below.
    int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    // Names are collected before anything is unlinked, so the folder does not change under
    // readdir().
    std::vector<std::string> names;
    std::vector<std::string> folders;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Some file systems give no type; such an entry is tried as a folder, and O_DIRECTORY
        // below turns it away if it is none.
        if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)
            folders.push_back(name);
        names.push_back(std::move(name));
    }
    ::closedir(dir);

    for (const auto& name : names) {
        long pid = 0;
        if (is_process_temporary(name, pid)) {
            if (!process_runs(pid))
                remove_if_stale(folder, name, walk);
            continue;
        }
        if (is_page_temporary(name)) {
            remove_if_stale(folder, name, walk);
            continue;
        }
        if (top && name == REGISTRY_TEMPORARY)
            remove_if_stale(folder, name, walk);
    }
    // Each level keeps a descriptor open and uses stack, so the descent has a bound.
    if (depth >= 64)
        return;
    for (const auto& name : folders) {
        int child = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        UniqueFd inner(child);
        struct stat info {};
        if (::fstat(inner.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_dev != walk.device)
            continue;
        clean_folder(inner.get(), false, walk, depth + 1);
    }
}

} // namespace

std::string process_temporary_name(std::string_view name)
{
    static std::atomic<unsigned long> s_count { 0 };
    std::string tag = ".lumendesk-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count) + ".tmp";
    std::string beside = "." + std::string(name) + tag;
    // NAME_MAX counts bytes. The short form drops the original name but keeps the pid and count,
    // so is_process_temporary() still recognises it.
    return beside.size() > NAME_MAX ? tag : beside;
}

bool is_process_temporary(std::string_view name, long& pid)
{
    constexpr std::string_view COPY = ".lumendesk-copy-";
    constexpr std::string_view MARK = ".lumendesk-";
    if (name.substr(0, COPY.size()) == COPY)
        return pid_and_count(name.substr(COPY.size()), pid);
    if (name.empty() || name.front() != '.')
        return false;
    // For ".notes.txt.lumendesk-4242-7.tmp" the part after the last mark is "4242-7.tmp". A page's
    // temporary fails here, as "page" is not a number.
    size_t mark = name.rfind(MARK);
    if (mark == std::string_view::npos)
        return false;
    return pid_and_count(name.substr(mark + MARK.size()), pid);
}

std::size_t remove_stale_temporaries(const std::filesystem::path& data_folder, std::time_t started)
{
    int fd = ::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    UniqueFd root(fd);
    struct stat info {};
    if (::fstat(root.get(), &info) != 0)
        return 0;
    Walk walk { info.st_dev, started };
    clean_folder(root.get(), true, walk, 0);
    return walk.removed;
}

} // namespace lumendesk
