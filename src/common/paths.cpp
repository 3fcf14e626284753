/*
 * Finds the folders the program uses for the current user and checks or repairs UTF-8 text. Most
 * folder lookups try an environment variable first and then fall back to a place below the home
 * folder, which itself comes from HOME or the password database. Nothing is cached, so a changed
 * environment shows in the next call. The UTF-8 half skips ASCII in blocks and examines sequences
 * only where a high byte turns up; path_text() uses it to make paths fit for messages.
 */
#include "common/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace lumendesk {

namespace {

// A variable set to the empty string counts as unset, so callers go on to their fallback.
std::optional<std::string> env_value(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> xdg_base(const char* variable, const char* fallback_below_home)
{
    // A relative value is ignored as if unset. With an absolute one the home folder is not needed,
    // so this can succeed where home_dir() fails.
    if (auto value = env_value(variable); value && fs::path(*value).is_absolute())
        return fs::path(*value);
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    return *home / fallback_below_home;
}

} // namespace

// Answers the length of the valid sequence that starts at `i`, or 0 when there is none; `i` must
// lie inside `bytes`. The lead byte fixes the length and narrows the range of the second byte:
// after E0 or F0 a lower one would be an overlong form, after ED a higher one a surrogate, and
// after F4 a higher one a value beyond U+10FFFF.
size_t utf8_sequence_length(std::string_view bytes, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below: a sequence cut off by the end of the text is invalid, and
    // its missing bytes must not be touched.
    if (i + length > bytes.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return length;
}

namespace {

// Bytes of a maximal invalid subpart, so each one becomes one U+FFFD
// (the substitution practice of the Unicode standard).
size_t invalid_run_length(std::string_view bytes, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = byte(i);
    size_t expected = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) expected = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) { expected = 3; if (lead == 0xE0) low = 0xA0; if (lead == 0xED) high = 0x9F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { expected = 4; if (lead == 0xF0) low = 0x90; if (lead == 0xF4) high = 0x8F; }
    else return 1;
    // Counts the lead and the continuation bytes that could still belong to it. E2 82 41 gives 2,
    // so the 41 survives as a letter; ED A0 gives 1, because A0 is above the 9F allowed there. The
    // result is at least 1, which keeps lossy_utf8() moving.
    size_t k = 1;
    while (k < expected && i + k < bytes.size()) {
        unsigned char b = byte(i + k);
        unsigned char lo = k == 1 ? low : 0x80;
        unsigned char hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            break;
        ++k;
    }
    return k;
}

} // namespace

std::optional<fs::path> home_dir()
{
    if (auto home = env_value("HOME"))
        return fs::path(*home);
    // sysconf may answer -1 for no fixed limit, and its figure is only a suggestion, hence the
    // growing buffer below.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (true) {
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // Doubling stops once the buffer has reached 1 MiB; ERANGE at that size ends in no result
        // instead of an endless loop.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry gives rc 0 and a null `found`, so both are tested.
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir)
            return std::nullopt;
        // pw_dir points into `buffer`, so the text is copied into a path before the buffer goes.
        return fs::path(found->pw_dir);
    }
}

fs::path data_dir_in(const fs::path& home)
{
    return home / DATA_DIR_NAME;
}

std::optional<fs::path> data_dir()
{
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    return data_dir_in(*home);
}

std::optional<fs::path> config_dir()
{
    auto base = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!base)
        return std::nullopt;
    return *base / APP_IDENTIFIER;
}

std::optional<fs::path> app_data_dir()
{
    auto base = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!base)
        return std::nullopt;
    return *base / APP_IDENTIFIER;
}

fs::path temp_dir()
{
    if (auto value = env_value("TMPDIR"); value && fs::path(*value).is_absolute())
        return fs::path(*value);
    return fs::path("/tmp");
}

Result<fs::path> user_temp_dir()
{
    fs::path folder = temp_dir() / ("lumendesk-" + std::to_string(getuid()));
    // An existing entry of that name is accepted here, whatever it is; the checks below decide
    // whether it can be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error("Failed to create " + path_text(folder) + ": " + std::strerror(errno));
    struct stat info {};
    // lstat, not stat: a symbolic link is seen as a link and refused below, even when it leads to
    // a folder.
    if (lstat(folder.c_str(), &info) != 0)
        return Error("Failed to inspect " + path_text(folder) + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return Error("Refusing temporary folder " + path_text(folder) + ": not a private folder of this user");
    // A folder that was already there may be open to group or others. It is narrowed only after
    // the owner check, and failing to do so fails the call.
    if ((info.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return Error("Failed to restrict " + path_text(folder) + ": " + std::strerror(errno));
    return folder;
}

// A folder of the XDG user-dirs file (user-dirs.dirs) such as
// XDG_DOWNLOAD_DIR, else `fallback_below_home` in the home folder.
static std::optional<fs::path> xdg_user_dir(std::string_view key, const char* fallback_below_home)
{
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    auto config = xdg_base("XDG_CONFIG_HOME", ".config");
    if (config) {
        std::ifstream in(*config / "user-dirs.dirs");
        std::string line;
        std::string prefix = std::string(key) + "=";
        while (std::getline(in, line)) {
            // The key must start the line and be followed directly by "=", so comment lines and
            // indented entries are passed over. A file that cannot be opened yields no lines and
            // leads to the fallback.
            if (line.rfind(prefix, 0) != 0)
                continue;
            std::string value = line.substr(prefix.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // "$HOME/Files" becomes Files below the home folder, the first 6 characters being cut.
            // No other variable is expanded.
            if (value.rfind("$HOME/", 0) == 0)
                return *home / value.substr(6);
            // An entry naming the home folder itself ends the search and gives the fallback
            // folder.
            if (value == "$HOME")
                break;
            if (fs::path(value).is_absolute())
                return fs::path(value);
        }
    }
    return *home / fallback_below_home;
}

std::optional<fs::path> downloads_dir()
{
    return xdg_user_dir("XDG_DOWNLOAD_DIR", "Downloads");
}

std::optional<fs::path> desktop_dir()
{
    return xdg_user_dir("XDG_DESKTOP_DIR", "Desktop");
}

std::optional<fs::path> documents_dir()
{
    return xdg_user_dir("XDG_DOCUMENTS_DIR", "Documents");
}

Result<fs::path> executable_dir()
{
    std::error_code ec;
    // On Linux this link leads to the running program's file, so the answer does not depend on the
    // working folder or on how the program was called.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Error(ec.message());
    return exe.parent_path();
}

namespace {

// The end of the run of ASCII bytes from `i` on, looked at eight at a time:
// most text the program handles is mostly ASCII.
size_t past_ascii(std::string_view bytes, size_t i)
{
    while (i + 8 <= bytes.size()) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        // Tests the top bit of all eight bytes at once. Byte order does not matter, since the loop
        // below finds the exact position.
        if (word & 0x8080808080808080ULL)
            break;
        i += 8;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

} // namespace

bool is_valid_utf8(std::string_view bytes)
{
    // past_ascii() stops at a byte of 0x80 or above or at the end, so sequences are checked only
    // where one must begin. Empty text is valid.
    for (size_t i = past_ascii(bytes, 0); i < bytes.size(); i = past_ascii(bytes, i)) {
        size_t length = utf8_sequence_length(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    // Valid runs are copied whole; only invalid bytes are looked at one by one.
    std::string out;
    // Everything before `copied` is already in `out` or replaced. For 61 FF 62 the stop at 1
    // appends 61 and U+FFFD and sets it to 2; the 62 follows after the loop.
    size_t copied = 0;
    for (size_t i = past_ascii(bytes, 0); i < bytes.size(); i = past_ascii(bytes, i)) {
        if (size_t length = utf8_sequence_length(bytes, i)) {
            i += length;
            continue;
        }
        out.reserve(bytes.size() + 2);
        out.append(bytes.substr(copied, i - copied));
        out.append("\xEF\xBF\xBD");
        i += invalid_run_length(bytes, i);
        copied = i;
    }
    // Each replacement moves `copied` past at least one byte, so 0 means that nothing was invalid
    // and the text is returned unchanged.
    if (copied == 0)
        return std::string(bytes);
    out.append(bytes.substr(copied));
    return out;
}

// For showing only: once a byte has been replaced, the text no longer names the same file.
std::string path_text(const fs::path& path)
{
    return lossy_utf8(path.native());
}

} // namespace lumendesk
