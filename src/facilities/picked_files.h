#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// A file's modification time in milliseconds since 1970, as a page's
// File.lastModified and the fs commands' stat give it.
std::int64_t modified_ms(const struct stat& info);

// What the user chose lately, kept in a short list that forgets: the newest
// CAPACITY entries, each for LIFETIME; an entry recorded again replaces its
// older record. Safe to use from any thread.
template <typename Entry>
class RecentChoices {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t CAPACITY = 64;
    static constexpr Clock::duration LIFETIME = std::chrono::minutes(30);

    explicit RecentChoices(std::function<Clock::time_point()> now) : m_now(std::move(now)) {}

    // Records `entry`, dropping the older records for which `same` holds.
    template <typename Same>
    void record(Entry entry, Same same)
    {
        const auto now = m_now();
        std::lock_guard lock(m_mutex);
        forget_old(now);
        std::erase_if(m_entries, [&](const Stamped& old) { return same(old.entry); });
        m_entries.push_back({ std::move(entry), now });
        while (m_entries.size() > CAPACITY)
            m_entries.pop_front();
    }

    // The live entries, oldest first.
    std::vector<Entry> live() const
    {
        std::lock_guard lock(m_mutex);
        forget_old(m_now());
        std::vector<Entry> entries;
        entries.reserve(m_entries.size());
        for (const Stamped& stamped : m_entries)
            entries.push_back(stamped.entry);
        return entries;
    }

private:
    struct Stamped {
        Entry entry;
        Clock::time_point at;
    };

    void forget_old(Clock::time_point now) const
    {
        while (!m_entries.empty() && now - m_entries.front().at >= LIFETIME)
            m_entries.pop_front();
    }

    std::function<Clock::time_point()> m_now;
    mutable std::mutex m_mutex;
    mutable std::deque<Stamped> m_entries; // oldest first
};

// A file the user chose in the window's file chooser, as it was then.
struct PickedFile {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0; // milliseconds since 1970, as a page's File.lastModified
    dev_t device = 0;
    ino_t inode = 0;

    // Whether `info` is still this file: the same regular file, size and time.
    bool unchanged(const struct stat& info) const;
};

// The files the user picked lately. The page may have the host copy one of
// them by the name, size and modification time its File object shows; it
// never learns where the file lies, and it reaches no file the user did
// not pick. The list is short and forgets (RecentChoices). Safe to use
// from any thread.
class PickedFiles {
public:
    using Clock = RecentChoices<PickedFile>::Clock;
    static constexpr size_t CAPACITY = RecentChoices<PickedFile>::CAPACITY;
    static constexpr Clock::duration LIFETIME = RecentChoices<PickedFile>::LIFETIME;

    explicit PickedFiles(std::function<Clock::time_point()> now = Clock::now);

    // The program's own list, which the file chooser fills.
    static PickedFiles& shared();

    // Records an absolute path just picked, with its size, modification
    // time and identity as they are now; false (nothing recorded) when it is
    // not a regular file.
    bool record(const std::string& path);

    // The live picks whose base name, size and modification time are these
    // (the time in milliseconds, or in whole seconds as a web view may give
    // it), newest first.
    std::vector<PickedFile> find(std::string_view name, std::uint64_t size, std::int64_t mtime_ms) const;

private:
    RecentChoices<PickedFile> m_picks;
};

// The paths the user chose in the program's own open and save dialogs: the
// file system admits each of them alone, beside its scope, so a file saved
// to or opened from a folder the scope leaves out can be written or read.
// The list is short and forgets (RecentChoices). Safe from any thread.
class ChosenPaths {
public:
    using Clock = RecentChoices<std::string>::Clock;
    static constexpr size_t CAPACITY = RecentChoices<std::string>::CAPACITY;
    static constexpr Clock::duration LIFETIME = RecentChoices<std::string>::LIFETIME;

    explicit ChosenPaths(std::function<Clock::time_point()> now = Clock::now);

    // Records an absolute path the user just chose (a file that need not
    // exist yet, or a folder) by its real path; a relative one is ignored.
    void record(const std::filesystem::path& path);

    // The real paths of the live choices.
    std::vector<std::string> paths() const;

private:
    RecentChoices<std::string> m_choices; // real paths
};

} // namespace lumendesk
