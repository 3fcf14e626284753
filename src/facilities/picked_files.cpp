/*
 * Remembers what the user picked, so that later requests can be matched against it. Both lists
 * leave locking, ageing and the size limit to RecentChoices, and a path recorded again replaces
 * its earlier entry. A picked file is stored with its state at that moment; find() looks it up by
 * what a page knows, and unchanged() can then tell whether a file is still the one picked.
 */
#include "facilities/picked_files.h"

namespace lumendesk {

namespace {

std::string_view base_name(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::int64_t modified_ms(const struct stat& info)
{
    // Drops the part below a millisecond: 5 s and 1999999 ns give 5001.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

bool PickedFile::unchanged(const struct stat& info) const
{
    // Device and inode catch another file put under the same path, even with equal size and time.
    return S_ISREG(info.st_mode) && info.st_dev == device && info.st_ino == inode
        && static_cast<std::uint64_t>(info.st_size) == size && modified_ms(info) == mtime_ms;
}

PickedFiles::PickedFiles(std::function<Clock::time_point()> now) : m_picks(std::move(now)) {}

PickedFiles& PickedFiles::shared()
{
    static PickedFiles picks;
    return picks;
}

bool PickedFiles::record(const std::string& path)
{
    struct stat info {};
    if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    PickedFile pick;
    pick.path = path;
    pick.size = static_cast<std::uint64_t>(info.st_size);
    pick.mtime_ms = modified_ms(info);
    pick.device = info.st_dev;
    pick.inode = info.st_ino;
    // Picked again: only the newest record stays.
    m_picks.record(std::move(pick), [&](const PickedFile& old) { return old.path == path; });
    return true;
}

std::vector<PickedFile> PickedFiles::find(std::string_view name, std::uint64_t size, std::int64_t mtime_ms) const
{
    // Works on a copy, so the list is not locked during the search; it comes oldest first and is
    // walked backwards.
    const std::vector<PickedFile> picks = m_picks.live();
    std::vector<PickedFile> found;
    for (auto pick = picks.rbegin(); pick != picks.rend(); ++pick) {
        // The web view gives a File's lastModified in whole seconds.
        const bool same_time = pick->mtime_ms == mtime_ms || (mtime_ms % 1000 == 0 && pick->mtime_ms - pick->mtime_ms % 1000 == mtime_ms);
        // A pick at 1234567 ms is found by 1234567 or 1234000, but not by 1234500.
        if (base_name(pick->path) == name && pick->size == size && same_time)
            found.push_back(*pick);
    }
    return found;
}

ChosenPaths::ChosenPaths(std::function<Clock::time_point()> now) : m_choices(std::move(now)) {}

void ChosenPaths::record(const std::filesystem::path& path)
{
    if (!path.is_absolute())
        return;
    std::error_code error;
    // The scope compares real paths: links on the way are followed now, and
    // a file still to be written is taken as named inside its real folder.
    std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    // A path that cannot be resolved is still recorded, cleaned only as text.
    if (error)
        real = path.lexically_normal();
    m_choices.record(real.native(), [&](const std::string& old) { return old == real.native(); });
}

std::vector<std::string> ChosenPaths::paths() const
{
    return m_choices.live();
}

} // namespace lumendesk
