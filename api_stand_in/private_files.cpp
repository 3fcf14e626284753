/*
 * Reads and writes JSON files and keeps private ones in folders with mode 0700. Private writes
 * secure the folder first and then go through write_json_file, which replaces the file atomically
 * and sets its mode. read_state_file turns an unusable file into an empty object, but only after
 * renaming it, so that a later save cannot overwrite it.
 */
#include "private_files.h"

#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/paths.h"
#include "console.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lumendesk::api {

VoidResult ensure_private_folder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error("Failed to create " + path_text(folder) + ": " + ec.message());
    struct stat info {};
    // lstat does not follow a final symbolic link, so a link to a folder is refused here, although
    // create_directories accepts it.
    if (lstat(folder.c_str(), &info) != 0)
        return Error("Failed to create " + path_text(folder) + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return Error("Failed to create " + path_text(folder) + ": not a folder");
    // Compares the permission bits alone: 0755 is changed to 0700, while a folder already at 0700
    // needs no chmod.
    if ((info.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        return Error("Failed to protect " + path_text(folder) + ": " + std::strerror(errno));
    return {};
}

Result<std::optional<Json>> read_json_file(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return std::optional<Json>();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Error("Failed to read " + path_text(file) + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // The last argument turns exceptions off, so bad text yields a discarded value. An empty file
    // is not valid JSON and ends there too.
    Json value = Json::parse(text.str(), nullptr, false);
    if (value.is_discarded())
        return Error("Failed to parse " + path_text(file) + ": not valid JSON");
    return std::optional<Json>(std::move(value));
}

VoidResult write_json_file(const std::filesystem::path& file, const Json& value, mode_t mode)
{
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return Error("Failed to create " + path_text(file.parent_path()) + ": " + ec.message());
    std::string text = json_pretty(value);
    text.push_back('\n');
    if (auto written = write_file_atomic(file, text, mode); !written)
        return written;
    // A temporary file left by a crash keeps its old mode through O_TRUNC.
    chmod(file.c_str(), mode);
    return {};
}

VoidResult write_private_json(const std::filesystem::path& file, const Json& value)
{
    // Comes before the write, so the file does not appear in a folder that others can still open.
    if (auto folder = ensure_private_folder(file.parent_path()); !folder)
        return folder.error();
    return write_json_file(file, value, 0600);
}

Result<std::filesystem::path> keep_broken_file(const std::filesystem::path& file)
{
    std::filesystem::path aside = file;
    // Appends to the file name rather than adding a path component; the milliseconds keep
    // successive copies apart.
    aside += ".broken-" + compact_utc_millis(now());
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    if (ec)
        return Error("Failed to rename " + path_text(file) + " to " + path_text(aside) + ": " + ec.message());
    return aside;
}

Result<Json> read_state_file(const std::filesystem::path& file)
{
    auto stored = read_json_file(file);
    if (stored)
        return stored->value_or(Json::object());
    auto aside = keep_broken_file(file);
    // An empty object here would invite the caller to overwrite the broken file still in place, so
    // both errors are returned instead.
    if (!aside)
        return Error(stored.error().message() + "; " + aside.error().message());
    print_problem("[API] " + stored.error().message() + "; kept as " + path_text(*aside));
    return Json::object();
}

} // namespace lumendesk::api
