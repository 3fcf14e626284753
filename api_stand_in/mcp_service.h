#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "server_config.h"

#include <mutex>

namespace lumendesk::api {

class RouteTable;

// /mcp/*: the application's own MCP configuration `mcp.json` in the data
// folder (0600, since server entries may carry keys), the agent's own
// configuration in the home folder (read only), and the built-in literature
// services, whose settings live in builtin-mcp.json of the state folder (0600).
class McpService {
public:
    explicit McpService(const ServerConfig& config);

    void add_routes(RouteTable& routes);

private:
    Result<Json> read_app_document();
    VoidResult write_app_servers(const Json& servers);
    Result<Json> read_builtin_settings();
    Json builtin_servers(const Json& settings);
    Json zotero_view(const Json& settings);
    VoidResult sync_zotero_server(const Json& zotero);

    const ServerConfig& m_config;
    fs::path m_app_file;
    fs::path m_agent_file;
    fs::path m_builtin_file;
    std::mutex m_mutex;
};

} // namespace lumendesk::api
