#pragma once

#include "common/result.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumendesk::api {

namespace fs = std::filesystem;

inline constexpr int DEFAULT_PORT = 2620;

// Everything the environment decides about one run of the server.
struct ServerConfig {
    int port = DEFAULT_PORT;           // 0 picks a free port (tests)
    std::string node_env = "development";
    bool development = false;          // only an explicit NODE_ENV=development
    fs::path home;                     // the user's home folder
    fs::path data_dir;                 // ~/.lumendesk
    fs::path state_dir;                // ~/.lumendesk/stand-in (0700)
    std::optional<fs::path> journal_file;
    std::chrono::seconds access_ttl { 2 * 60 * 60 };
    std::chrono::seconds refresh_ttl { 30 * 24 * 60 * 60 };
    std::chrono::milliseconds stream_delay { 60 };
    std::chrono::milliseconds preview_start_delay { 600 };
    std::vector<std::string> extra_origins;
    std::chrono::milliseconds read_deadline { 15'000 }; // a request's head and body
    size_t max_connections_per_peer = 256;

    bool production() const { return node_env == "production"; }

    // Reads PORT, NODE_ENV, HOME and the LUMENDESK_API_* switches; an
    // unusable value is an error naming the variable.
    static Result<ServerConfig> from_environment();
};

// The configuration plus what is known only once the socket is bound.
struct ServerContext {
    ServerConfig config;
    std::atomic<int> port { 0 };

    // "http://localhost:<port>", the address the web interface uses.
    std::string base_url() const;
};

} // namespace lumendesk::api
