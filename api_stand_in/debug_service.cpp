/*
 * Serves the debug routes: changing the logging switches, appending the web interface's records,
 * emptying log files and exporting a bundle. The switches are read from disk once and then live in
 * m_settings; a settings request writes the file first and replaces the cached copy only when that
 * succeeds. Appending consults the same cache to decide whether a debug record is kept and how
 * large the log may grow. Methods ending in _locked expect the caller to hold m_mutex, which is
 * not recursive, so they do not take it themselves.
 */
#include "debug_service.h"

#include "common/clock.h"
#include "common/paths.h"
#include "common/write_all.h"
#include "http_support.h"
#include "private_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ctime>
#include <deque>
#include <fstream>

namespace lumendesk::api {

namespace {

constexpr std::uintmax_t DEFAULT_MAX_BYTES = 100ULL * 1024 * 1024;
// Floor for the rotation limit: with a stored debugMaxBytes of 1000 the log still grows to 1 MiB,
// so a tiny value does not cause a rotation at nearly every record.
constexpr std::uintmax_t SMALLEST_MAX_BYTES = 1024 * 1024;
constexpr size_t EXPORT_LINES_PER_FILE = 1000;
constexpr size_t MAX_RECORD_MESSAGE = 64 * 1024;

// The level files of the shell and our own file; records of skills and
// data migrations are kept, they are history rather than diagnostics.
constexpr std::array<std::string_view, 7> CLEARED_FILES = {
    "debug.log", "app.log", "warn.log", "error.log", "crash.log", "api-frontend.log", "api-frontend.log.1",
};

// Succeeds only when from_chars consumes the entire text, so "08" gives 8 while "8x" and an empty
// text fail.
bool parse_number(std::string_view text, int& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Reads the file from start to end but keeps only the newest lines, dropping the oldest as others
// arrive: with count 2, the lines a, b, c leave b, c. A file that cannot be opened gives an empty
// list.
std::deque<std::string> last_lines(const fs::path& file, size_t count)
{
    std::deque<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(lossy_utf8(line));
        if (lines.size() > count)
            lines.pop_front();
    }
    return lines;
}

} // namespace

std::optional<long long> parse_utc_time(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS[.fff]Z
    if (text.size() < 20 || text.back() != 'Z' || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':')
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!parse_number(text.substr(0, 4), year) || !parse_number(text.substr(5, 2), month) || !parse_number(text.substr(8, 2), day)
        || !parse_number(text.substr(11, 2), hour) || !parse_number(text.substr(14, 2), minute)
        || !parse_number(text.substr(17, 2), second))
        return std::nullopt;
    long long millis = 0;
    // Whatever stands between the seconds and the final Z: empty for a text of 20 characters,
    // ".123" for one of 24.
    std::string_view rest = text.substr(19, text.size() - 20);
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2)
            return std::nullopt;
        // Short fractions are padded on the right and long ones cut to milliseconds: ".5" becomes
        // "500", ".123456" becomes "123".
        std::string digits(rest.substr(1, 3));
        digits.resize(3, '0');
        int fraction = 0;
        // Digits past the third do not change the value but must still be digits, so ".123x" is
        // refused.
        if (!parse_number(digits, fraction) || !std::all_of(rest.begin() + 1, rest.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        millis = fraction;
    }
    // A second of 60 is let through for leap seconds; timegm carries it over, so 23:59:60 becomes
    // midnight of the next day.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // tm counts years from 1900 and months from zero: January 2026 is stored as 126 and 0.
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the fields as UTC; mktime would shift the result by the server's own time zone.
    return static_cast<long long>(timegm(&parts)) * 1000 + millis;
}

// m_frontend_log is built from m_logs_dir, so the class must keep declaring them in this order:
// members are initialised in declaration order, not in the order of this list. The context is held
// by reference and must outlive the service.
DebugService::DebugService(const ServerContext& context)
    : m_context(context)
    , m_settings_file(context.config.state_dir / "debug-settings.json")
    , m_logs_dir(context.config.data_dir / "logs")
    , m_frontend_log(m_logs_dir / "api-frontend.log")
{
}

// Fills the cache on the first call; later changes made to the file by hand are not seen while the
// server runs. If the file yields no object, the defaults apply: debug off, no expiry, 100 MiB.
// Callers get a copy they can change without touching the cache.
Json DebugService::settings_locked()
{
    if (!m_settings) {
        auto stored = read_state_file(m_settings_file);
        Json value = stored && stored->is_object() ? *stored : Json::object();
        m_settings = Json {
            { "debugEnabled", value.value("debugEnabled", false) },
            { "debugExpiresAt", value.contains("debugExpiresAt") ? value["debugExpiresAt"] : Json(nullptr) },
            { "debugMaxBytes", value.value("debugMaxBytes", DEFAULT_MAX_BYTES) },
        };
    }
    return *m_settings;
}

// Checked for each debug record, so an expired debug mode ends without any timer, while
// debugEnabled itself stays true in the settings. A null expiry means no end.
bool DebugService::debug_active_locked()
{
    Json settings = settings_locked();
    if (!settings.value("debugEnabled", false))
        return false;
    const Json& expires = settings["debugExpiresAt"];
    if (expires.is_null())
        return true;
    // An expiry that cannot be read counts as passed: debug output stays off.
    auto at = expires.is_string() ? parse_utc_time(expires.get<std::string>()) : std::nullopt;
    return at && *at > now_unix_ms();
}

// Appends one JSON value per line, rotating first if the new line would pass the limit: at
// 1,048,576 bytes allowed and 1,048,500 used, a line of 100 bytes goes to a new file. The rename
// replaces an earlier ".1", so one older file is kept.
void DebugService::append_record_locked(const Json& record)
{
    std::string line = json_compact(record);
    line.push_back('\n');
    std::error_code ec;
    fs::create_directories(m_logs_dir, ec);
    std::uintmax_t limit = std::max<std::uintmax_t>(settings_locked().value("debugMaxBytes", DEFAULT_MAX_BYTES), SMALLEST_MAX_BYTES);
    // Before the first record there is no file: file_size then sets ec and the rotation is
    // skipped.
    auto size = fs::file_size(m_frontend_log, ec);
    if (!ec && size + line.size() > limit) {
        fs::path older = m_frontend_log;
        older += ".1";
        fs::rename(m_frontend_log, older, ec);
    }
    // O_APPEND places each write at the current end, which keeps appending correct after the clear
    // route has truncated the file. O_NOFOLLOW makes the open fail when the log's name is a
    // symbolic link.
    int fd = ::open(m_frontend_log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    write_all(fd, line); // a line that cannot be written is dropped
    ::close(fd);
}

// Takes m_mutex itself, and only to copy the settings, so the caller must not hold it. The log
// files are read outside the lock, so a long export does not hold up the logging route.
Json DebugService::diagnostics_bundle()
{
    Json files = Json::object();
    std::error_code ec;
    std::vector<fs::path> names;
    for (fs::directory_iterator it(m_logs_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec))
            names.push_back(it->path());
    }
    std::sort(names.begin(), names.end());
    for (const fs::path& file : names) {
        Json lines = Json::array();
        for (const std::string& line : last_lines(file, EXPORT_LINES_PER_FILE)) {
            // With exceptions turned off, a line that is not JSON comes back as discarded and is
            // exported as plain text.
            Json parsed = Json::parse(line, nullptr, false);
            lines.push_back(parsed.is_discarded() ? Json(line) : parsed);
        }
        files[path_text(file.filename())] = Json { { "size", fs::file_size(file, ec) }, { "lastLines", lines } };
    }
    Json settings;
    {
        std::lock_guard lock(m_mutex);
        settings = settings_locked();
    }
    return Json {
        { "generatedAt", rfc3339_utc(now()) },
        { "server", { { "name", "lumendesk-api" }, { "version", LUMENDESK_API_VERSION }, { "nodeEnv", m_context.config.node_env },
                      { "port", m_context.port.load() }, { "pid", static_cast<long long>(::getpid()) } } },
        { "logDirectory", path_text(m_logs_dir) },
        { "debugSettings", settings },
        { "logs", files },
    };
}

void DebugService::add_routes(RouteTable& routes)
{
    // A partial update: members absent from the body keep their value. Edits go to a copy, so a
    // body with a valid debugEnabled and a debugMaxBytes of 0 gets a 400 and changes nothing.
    routes.post("/debug/settings", [this](const httplib::Request& request, httplib::Response& response) {
        auto body = json_body(request);
        if (!body)
            return reply_failure(response, 400, body.error().message());
        std::lock_guard lock(m_mutex);
        Json settings = settings_locked();
        if (auto it = body->find("debugEnabled"); it != body->end()) {
            if (!it->is_boolean())
                return reply_failure(response, 400, "debugEnabled must be true or false");
            settings["debugEnabled"] = *it;
        }
        if (auto it = body->find("debugExpiresAt"); it != body->end()) {
            if (!it->is_null() && !it->is_string())
                return reply_failure(response, 400, "debugExpiresAt must be a time text or null");
            settings["debugExpiresAt"] = *it;
        }
        if (auto it = body->find("debugMaxBytes"); it != body->end()) {
            if (!it->is_number() || it->get<double>() <= 0)
                return reply_failure(response, 400, "debugMaxBytes must be a positive number");
            settings["debugMaxBytes"] = static_cast<std::uintmax_t>(it->get<double>());
        }
        if (auto written = write_private_json(m_settings_file, settings); !written)
            return reply_failure(response, 500, written.error().message());
        m_settings = settings;
        reply_ok(response, { { "settings", settings } });
    });

    routes.post("/debug/log", [this](const httplib::Request& request, httplib::Response& response) {
        auto body = json_body(request);
        if (!body)
            return reply_failure(response, 400, body.error().message());
        // A missing or unknown level is recorded as info, so a misspelt "debgu" is kept even while
        // debug mode is off.
        std::string level = string_member(*body, "level").value_or("info");
        if (level != "debug" && level != "info" && level != "warn" && level != "error")
            level = "info";
        std::string message = string_member(*body, "message").value_or("");
        // The limit counts bytes, so the cut can split a multi-byte character; the shortened text
        // therefore passes through lossy_utf8.
        if (message.size() > MAX_RECORD_MESSAGE)
            message = lossy_utf8(message.substr(0, MAX_RECORD_MESSAGE));
        std::lock_guard lock(m_mutex);
        bool kept = level != "debug" || debug_active_locked();
        if (kept) {
            append_record_locked(Json { { "timestamp", rfc3339_utc(now()) }, { "level", level }, { "message", message },
                                        { "data", body->contains("data") ? (*body)["data"] : Json(nullptr) } });
        }
        reply_ok(response, { { "recorded", kept } });
    });

    // Files that do not exist are skipped. The first failure ends the request, and the files
    // earlier in the list stay emptied. Holding the lock keeps this service's own appends out
    // until the loop is done.
    routes.post("/debug/logs/clear", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        Json cleared = Json::array();
        for (std::string_view name : CLEARED_FILES) {
            fs::path file = m_logs_dir / name;
            std::error_code ec;
            if (!fs::is_regular_file(file, ec))
                continue;
            // Truncated in place: the shell keeps appending to the same files.
            if (::truncate(file.c_str(), 0) != 0)
                return reply_failure(response, 500, "Failed to clear " + path_text(file));
            cleared.push_back(std::string(name));
        }
        reply_ok(response, { { "cleared", cleared } });
    });

    routes.get("/debug/logs/export", [this](const httplib::Request&, httplib::Response& response) {
        std::string stamp = format_utc(now(), "%Y-%m-%d-%H-%M-%S");
        response.set_header("Content-Disposition", "attachment; filename=\"lumendesk-diagnostics-" + stamp + ".json\"");
        response.status = 200;
        response.set_content(json_pretty(diagnostics_bundle()), "application/json; charset=utf-8");
    });
}

} // namespace lumendesk::api
