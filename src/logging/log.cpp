#include "logging/log.h"

#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/paths.h"
#include "common/write_all.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace lumendesk {

namespace {

// Serialises manifest rewrites of this process.
std::mutex s_manifest_mutex;

// The append lock: the mutex between threads of this process, flock() on the
// file between processes. While it is held the file ends where the record
// starts, so a record that fails half-way can be cut off again.
std::mutex s_append_mutex;
LogRecordWriter s_record_writer; // guarded by s_append_mutex
std::atomic<bool> s_cut_reported { false };

void report_cut_record_once(std::string_view file_name, int error)
{
    if (s_cut_reported.exchange(true))
        return;
    std::fprintf(stderr, "[Log] A record for %.*s could not be written whole (%s) and was left out; later failures are not reported\n",
        static_cast<int>(file_name.size()), file_name.data(), std::strerror(error));
}

// Appends `line` whole or not at all.
void append_record(int fd, std::string_view file_name, std::string_view line)
{
    std::lock_guard lock(s_append_mutex);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        off_t start = info.st_size;
        bool written = s_record_writer ? s_record_writer(fd, line) : write_all(fd, line);
        if (!written) {
            int error = errno;
            // Whatever part reached the file goes again; the next record
            // starts on a line of its own.
            while (::ftruncate(fd, start) != 0 && errno == EINTR) {
            }
            report_cut_record_once(file_name, error);
        }
    }
    ::flock(fd, LOCK_UN);
}

constexpr std::array<std::string_view, 4> MANIFEST_FILES = { "app.log", "warn.log", "error.log", "crash.log" };

bool create_log_folder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return false;
    // The folder must be a real folder, not a link planted in its place.
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string_view log_level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warn: return "warn";
    case LogLevel::Error: return "error";
    case LogLevel::Crash: return "crash";
    }
    return "info";
}

std::string_view log_level_file(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "debug.log";
    case LogLevel::Info: return "app.log";
    case LogLevel::Warn: return "warn.log";
    case LogLevel::Error: return "error.log";
    case LogLevel::Crash: return "crash.log";
    }
    return "app.log";
}

std::filesystem::path logs_dir()
{
    if (auto home = home_dir())
        return data_dir_in(*home) / "logs";
    if (auto temp = user_temp_dir())
        return data_dir_in(*temp) / "logs";
    // Without a private temporary folder there is no safe place; the
    // unwritable path makes every write fail quietly.
    return std::filesystem::path("/nonexistent") / DATA_DIR_NAME / "logs";
}

void write_log_event(LogLevel level, std::string_view module, std::string_view event,
                     std::string_view message, std::optional<Json> data)
{
    try {
        auto folder = logs_dir();
        if (!create_log_folder(folder))
            return;
        Json record = Json::object();
        record["data"] = data ? std::move(*data) : Json(nullptr);
        record["event"] = std::string(event);
        record["level"] = std::string(log_level_name(level));
        record["message"] = std::string(message);
        record["module"] = std::string(module);
        record["pid"] = static_cast<std::uint32_t>(::getpid());
        record["timestamp"] = rfc3339_utc(now());
        std::string line = json_compact(record);
        line.push_back('\n');
        auto file = folder / log_level_file(level);
        int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        append_record(fd, log_level_file(level), line);
        ::close(fd);
    } catch (...) {
        // Logging never fails its caller.
    }
}

void set_log_record_writer_for_testing(LogRecordWriter writer)
{
    std::lock_guard lock(s_append_mutex);
    s_record_writer = std::move(writer);
    s_cut_reported = false;
}

void write_log_manifest()
{
    try {
        auto folder = logs_dir();
        if (!create_log_folder(folder))
            return;
        Json files = Json::object();
        for (auto name : MANIFEST_FILES) {
            auto file = folder / name;
            struct stat info {};
            if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            files[std::string(name)] = Json { { "path", path_text(file) }, { "sizeBytes", static_cast<std::uint64_t>(info.st_size) } };
        }
        Json manifest = {
            { "config", { { "debugEnabled", true }, { "format", "json" } } },
            { "files", files },
            { "logDir", path_text(folder) },
            { "updatedAt", rfc3339_utc(now()) },
            { "version", 1 },
        };
        std::string text = json_pretty(manifest);
        std::lock_guard lock(s_manifest_mutex);
        (void)write_file_atomic(folder / "manifest.json", text, 0600);
    } catch (...) {
        // A failed rewrite is retried by the next caller.
    }
}

} // namespace lumendesk
