#pragma once

#include "common/json_text.h"
#include "server_config.h"

#include <mutex>
#include <optional>
#include <string_view>

namespace lumendesk::api {

class RouteTable;

// /debug/*: the web interface's logging switches (debug-settings.json in the
// state folder), its log records (api-frontend.log in the data folder's log
// folder, debug records only while debug mode is on and unexpired, the file
// rotated once it reaches the size limit), clearing the log files and the
// diagnostics bundle.
class DebugService {
public:
    explicit DebugService(const ServerContext& context);

    void add_routes(RouteTable& routes);

private:
    Json settings_locked();
    bool debug_active_locked();
    void append_record_locked(const Json& record);
    Json diagnostics_bundle();

    const ServerContext& m_context;
    fs::path m_settings_file;
    fs::path m_logs_dir;
    fs::path m_frontend_log;
    std::mutex m_mutex;
    std::optional<Json> m_settings; // cached after the first read
};

// Parses an ISO 8601 UTC time ("2026-01-31T08:05:09.123Z") into Unix
// milliseconds; none for any other text.
std::optional<long long> parse_utc_time(std::string_view text);

} // namespace lumendesk::api
