/*
 * Appends one JSON line per request to a file, or does nothing when no file is given.
 * begin_request must run first on the thread that handles the request: it clears the thread's
 * marker, which lets record be called from several places and still log once. The mutex keeps
 * lines from different threads apart.
 */
#include "request_journal.h"

#include "common/clock.h"
#include "common/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace lumendesk::api {

namespace {

thread_local bool t_recorded = false;

constexpr std::array<std::string_view, 8> SECRET_NAMES = {
    "password", "old_password", "new_password", "new_password_confirm",
    "access_token", "refresh_token", "apikey", "api_key",
};

// Matches the whole name in lower case, so "ApiKey" is found as "apikey".
bool is_secret_name(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(SECRET_NAMES.begin(), SECRET_NAMES.end(), name) != SECRET_NAMES.end()
        || name == "api_keys" || name == "authorization";
}

} // namespace

// Builds a copy and leaves the input alone. A secret member is replaced whole, even if it is an
// object or array: {"user":{"password":"x"}} becomes {"user":{"password":"[redacted]"}}.
Json redact_secrets(const Json& value)
{
    if (value.is_object()) {
        Json copy = Json::object();
        for (auto& [key, member] : value.items())
            copy[key] = is_secret_name(key) ? Json("[redacted]") : redact_secrets(member);
        return copy;
    }
    if (value.is_array()) {
        Json copy = Json::array();
        for (auto& element : value)
            copy.push_back(redact_secrets(element));
        return copy;
    }
    return value;
}

RequestJournal::RequestJournal(std::optional<std::filesystem::path> file) : m_file(std::move(file)) {}

void RequestJournal::begin_request() { t_recorded = false; }

void RequestJournal::record(const httplib::Request& request)
{
    if (!m_file || t_recorded)
        return;
    // Set before the write, so a failed one is not tried again by a later hook.
    t_recorded = true;
    Json entry = Json::object();
    entry["time"] = rfc3339_utc(now());
    entry["method"] = request.method;
    entry["path"] = request.path;
    Json query = Json::object();
    for (auto& [name, value] : request.params)
        query[name] = value;
    entry["query"] = std::move(query);
    if (request.body.empty()) {
        entry["body"] = nullptr;
    } else {
        Json body = Json::parse(request.body, nullptr, false);
        entry["body"] = body.is_discarded() ? Json(request.body) : redact_secrets(body);
    }
    std::string line = json_compact(entry);
    line.push_back('\n');
    std::lock_guard lock(m_mutex);
    // Opened anew for each line, so a file removed in the meantime is created again. The mode 0600
    // applies only on creation.
    int fd = ::open(m_file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    write_all(fd, line); // a line that cannot be written is dropped
    ::close(fd);
}

} // namespace lumendesk::api
