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

// A file the user chose in the window's file chooser, as it was then.
struct PickedFile {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0; // milliseconds since 1970, as a page's File.lastModified
    dev_t device = 0;
    ino_t inode = 0;
    std::chrono::steady_clock::time_point picked_at;

    // Whether `info` is still this file: the same regular file, size and time.
    bool unchanged(const struct stat& info) const;
};

// The files the user picked lately. The page may have the host copy one of
// them by the name, size and modification time its File object shows; it
// never learns where the file lies, and it reaches no file the user did
// not pick. The list is short and forgets: the newest CAPACITY picks, each
// for LIFETIME. Safe to use from any thread.
class PickedFiles {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t CAPACITY = 64;
    static constexpr Clock::duration LIFETIME = std::chrono::minutes(30);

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
    void forget_old(Clock::time_point now) const;

    std::function<Clock::time_point()> m_now;
    mutable std::mutex m_mutex;
    mutable std::deque<PickedFile> m_picks; // oldest first
};

// The paths the user chose in the program's own open and save dialogs: the
// file system admits each of them alone, beside its scope, so a file saved
// to or opened from a folder the scope leaves out can be written or read.
// The list is short and forgets, like PickedFiles. Safe from any thread.
class ChosenPaths {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t CAPACITY = 64;
    static constexpr Clock::duration LIFETIME = std::chrono::minutes(30);

    explicit ChosenPaths(std::function<Clock::time_point()> now = Clock::now);

    // Records an absolute path the user just chose (a file that need not
    // exist yet, or a folder) by its real path; a relative one is ignored.
    void record(const std::filesystem::path& path);

    // The real paths of the live choices.
    std::vector<std::string> paths() const;

private:
    struct Choice {
        std::string real;
        Clock::time_point chosen_at;
    };
    void forget_old(Clock::time_point now) const;

    std::function<Clock::time_point()> m_now;
    mutable std::mutex m_mutex;
    mutable std::deque<Choice> m_choices; // oldest first
};

} // namespace lumendesk
