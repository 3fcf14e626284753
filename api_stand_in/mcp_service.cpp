/*
 * Serves the MCP settings over HTTP from three JSON files: the application's own servers, the
 * agent's servers, and the settings of the built-in services. Handlers check the request first,
 * then take m_mutex and hold it through reading, changing and writing, so two saves cannot lose
 * each other's changes. The private methods do not lock, as the mutex is not recursive; they rely
 * on the handler holding it. Saving the Zotero settings touches two files: the settings are stored
 * first and then copied as a server entry into the application's file.
 */
#include "mcp_service.h"

#include "common/paths.h"
#include "home_paths.h"
#include "http_support.h"
#include "private_files.h"

#include <array>
#include <string_view>

namespace lumendesk::api {

namespace {

// One row of the table of built-in services. The id serves as the last part of the route, as the
// key in the settings file and as the key in the listing, so changing it orphans stored settings.
// Unused places in tools are empty strings, which the listing skips.
struct BuiltinService {
    std::string_view id;       // path identifier
    std::string_view provider; // configProvider
    std::string_view description;
    std::string_view availability;
    std::array<std::string_view, 3> tools;
};

// A further service that needs nothing but an API key works with just a new row, as the routes
// treat each id except "zotero" alike. Its id must consist of lower-case letters and "-", or the
// route pattern will not match it.
constexpr std::array<BuiltinService, 6> BUILTIN_SERVICES = { {
    { "semantic-scholar", "semanticScholar", "Search papers, authors and citations in Semantic Scholar.",
      "Works without a key on the shared free quota; a key raises the limits.", { "search_papers", "get_paper", "get_author" } },
    { "tavily", "tavily", "Web search and page extraction for research questions.", "Needs a Tavily API key.",
      { "tavily_search", "tavily_extract", "" } },
    { "web-of-science", "webOfScience", "Search the Web of Science citation index.",
      "Needs a Clarivate API key.", { "wos_search", "wos_get_record", "" } },
    { "springer-link", "springerLink", "Search Springer Nature journals and books.",
      "Needs a Springer Nature API key.", { "springer_search", "springer_get_article", "" } },
    { "pubmed", "pubmed", "Search biomedical literature in PubMed.",
      "Works without a key; an NCBI key raises the request limit.", { "pubmed_search", "pubmed_fetch", "" } },
    { "zotero", "zotero", "Search and read items of your Zotero library.",
      "Needs the zotero-mcp command and Zotero Desktop, or a Zotero web API key.", { "zotero_search_items", "zotero_get_item", "zotero_get_collections" } },
} };

// The key under mcpServers that sync_zotero_server writes; an entry saved by hand under this name
// is replaced at the next Zotero save.
constexpr std::string_view ZOTERO_SERVER = "lumendesk_zotero";
constexpr std::string_view ZOTERO_INSTALL_COMMAND = "pipx install zotero-mcp-server";

// The pointer leads into the constant table, so it stays valid without the lock. An unknown id
// gives nullptr, which the routes turn into a 404.
const BuiltinService* find_service(std::string_view id)
{
    for (const BuiltinService& service : BUILTIN_SERVICES) {
        if (service.id == id)
            return &service;
    }
    return nullptr;
}

// The base for both directions: zotero_view lays the stored settings over it, and a POST lays the
// request's members over it.
Json default_zotero()
{
    return Json { { "local", true }, { "command", "zotero-mcp" }, { "apiKey", "" }, { "libraryId", "" }, { "libraryType", "user" } };
}

// Gives an object in each case, so callers can list or extend it without checks. A missing
// document, a document of another type and an mcpServers member that is not an object all count as
// no servers.
Json servers_of(const std::optional<Json>& document)
{
    if (!document || !document->is_object())
        return Json::object();
    auto it = document->find("mcpServers");
    return it != document->end() && it->is_object() ? *it : Json::object();
}

// Returns the first problem found, or none. Just the outer shape is checked: {"a": {}} passes,
// {"a": 1} does not. The members of a server entry are stored as sent.
std::optional<std::string> invalid_servers(const Json& servers)
{
    if (!servers.is_object())
        return "mcpServers must be an object";
    for (auto& [name, server] : servers.items()) {
        if (name.empty())
            return "A server needs a name";
        if (!server.is_object())
            return "Server " + name + " must be an object";
    }
    return std::nullopt;
}

} // namespace

McpService::McpService(const ServerConfig& config)
    : m_config(config)
    , m_app_file(config.data_dir / "mcp.json")
    , m_agent_file(config.home / ".claude.json")
    , m_builtin_file(config.state_dir / "builtin-mcp.json")
{
}

// An absent document reads as an empty object, while a broken one is an error, so that callers can
// tell "nothing saved yet" from "cannot be read".
Result<Json> McpService::read_app_document()
{
    auto document = read_json_file(m_app_file);
    if (!document)
        return document.error();
    if (*document && !(*document)->is_object())
        return Error("Failed to parse " + path_text(m_app_file) + ": not a JSON object");
    return document->value_or(Json::object());
}

// Replaces the whole mcpServers member, so a caller that wants to keep existing servers must pass
// them in again. Reading and writing belong together under the lock.
VoidResult McpService::write_app_servers(const Json& servers)
{
    Json document = Json::object();
    // If the file cannot be read, keep_broken_file must succeed before a new document is written;
    // otherwise the method stops here and the file is not overwritten.
    auto current = read_app_document();
    if (current) {
        // Other top-level members of the file are kept as they are.
        document = *current;
    } else if (auto aside = keep_broken_file(m_app_file); !aside) {
        return aside.error();
    }
    document["mcpServers"] = servers;
    return write_json_file(m_app_file, document, 0600);
}

Result<Json> McpService::read_builtin_settings()
{
    // Our own file: when broken, the services start unconfigured.
    auto settings = read_state_file(m_builtin_file);
    if (!settings)
        return settings.error();
    // Valid JSON of another type, such as a list, counts as no settings, so callers can use find
    // without a type check.
    return settings->is_object() ? *settings : Json::object();
}

// Builds the view in three layers: defaults, stored settings, then the values found now. The last
// layer comes at the end so that a stored "installed" cannot hide the present state of the
// machine.
Json McpService::zotero_view(const Json& settings)
{
    Json zotero = default_zotero();
    if (auto it = settings.find("zotero"); it != settings.end() && it->is_object())
        zotero.update(*it);
    // The stored command may be a bare name, looked up on PATH, or an absolute path. The search is
    // repeated on each call, so a newly installed program shows up without a restart.
    auto found = find_program(zotero.value("command", "zotero-mcp"));
    zotero["installed"] = found.has_value();
    zotero["detectedCommandPath"] = found ? path_text(*found) : "";
    zotero["version"] = "";
    zotero["recommendedInstallCommand"] = ZOTERO_INSTALL_COMMAND;
    zotero["installMethod"] = "manual";
    return zotero;
}

// Describes the services for the listing without giving out their keys; just the flag "configured"
// is derived from them.
Json McpService::builtin_servers(const Json& settings)
{
    Json servers = Json::object();
    for (const BuiltinService& service : BUILTIN_SERVICES) {
        Json tools = Json::array();
        for (std::string_view tool : service.tools) {
            if (!tool.empty())
                tools.push_back(std::string(tool));
        }
        bool configured = false;
        if (service.id == "zotero") {
            Json zotero = zotero_view(settings);
            // In local mode the command must be found; in web mode both the key and the library id
            // must be set. With local false, a key but an empty libraryId, the service counts as
            // not configured, even if the command is installed.
            configured = zotero.value("local", true) ? zotero.value("installed", false)
                                                     : !zotero.value("apiKey", "").empty() && !zotero.value("libraryId", "").empty();
        } else if (auto it = settings.find(service.id); it != settings.end() && it->is_object()) {
            // This applies to services that also work without a key, so false here does not mean
            // unusable.
            configured = !it->value("apiKey", "").empty();
        }
        servers[std::string(service.id)] = Json {
            { "type", "builtin" },
            { "description", std::string(service.description) },
            { "toolNames", tools },
            { "availability", std::string(service.availability) },
            { "configurable", true },
            { "configured", configured },
            { "configProvider", std::string(service.provider) },
        };
    }
    // Added outside the table, so find_service does not know it and its builtin-config address
    // answers 404, in line with "configurable" being false.
    servers["sandbox"] = Json {
        { "type", "builtin" },
        { "description", "Runs the agent's commands in the task folder." },
        { "toolNames", Json::array({ "sandbox_run" }) },
        { "availability", "Always available." },
        { "configurable", false },
        { "configured", true },
        { "configProvider", "" },
    };
    return servers;
}

// Turns the Zotero settings into an ordinary server entry of the application's file. The entry is
// rebuilt from nothing, so members added to it by hand are lost, while the other servers are
// carried over.
VoidResult McpService::sync_zotero_server(const Json& zotero)
{
    // On a read error the list starts empty; write_app_servers then meets the same error and sets
    // the file aside before writing.
    auto document = read_app_document();
    Json servers = document ? servers_of(*document) : Json::object();
    Json env = Json::object();
    // Environment values are texts, hence "true" and "false" in quotes. Local mode leaves the key
    // and library members out of the entry, even when the settings still hold them.
    if (zotero.value("local", true)) {
        env["ZOTERO_LOCAL"] = "true";
    } else {
        env["ZOTERO_LOCAL"] = "false";
        env["ZOTERO_API_KEY"] = zotero.value("apiKey", "");
        env["ZOTERO_LIBRARY_ID"] = zotero.value("libraryId", "");
        env["ZOTERO_LIBRARY_TYPE"] = zotero.value("libraryType", "user");
    }
    servers[std::string(ZOTERO_SERVER)] = Json { { "command", zotero.value("command", "zotero-mcp") }, { "args", Json::array() }, { "env", env } };
    return write_app_servers(servers);
}

// The handlers capture this, so the service must live as long as the server can call them.
void McpService::add_routes(RouteTable& routes)
{
    routes.get("/mcp/all-configs", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        auto app = read_app_document();
        if (!app)
            return reply_failure(response, 500, app.error().message());
        auto settings = read_builtin_settings();
        if (!settings)
            return reply_failure(response, 500, settings.error().message());
        std::error_code ec;
        // The agent's file is not ours, so a failure to read it does not fail the request: it is
        // shown as not existing and without servers. An error in our own two files gives a 500.
        auto agent = read_json_file(m_agent_file);
        Json configs = Json::array({
            { { "name", "claude" }, { "path", path_text(m_agent_file) }, { "exists", agent && agent->has_value() },
              { "servers", agent ? servers_of(*agent) : Json::object() } },
            { { "name", "app" }, { "path", path_text(m_app_file) }, { "exists", fs::exists(m_app_file, ec) },
              { "servers", servers_of(*app) } },
            { { "name", "builtin" }, { "path", path_text(m_builtin_file) }, { "exists", true },
              { "servers", builtin_servers(*settings) } },
        });
        reply_ok(response, { { "configs", configs } });
    });

    routes.get("/mcp/config", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        auto app = read_app_document();
        if (!app)
            return reply_failure(response, 500, app.error().message());
        reply_ok(response, { { "data", { { "mcpServers", servers_of(*app) } } } });
    });

    routes.post("/mcp/config", [this](const httplib::Request& request, httplib::Response& response) {
        auto body = json_body(request);
        if (!body)
            return reply_failure(response, 400, body.error().message());
        auto servers = body->find("mcpServers");
        if (servers == body->end())
            return reply_failure(response, 400, "mcpServers is required");
        // Checked before the lock and before any write, so a refused request leaves the file as it
        // was.
        if (auto problem = invalid_servers(*servers))
            return reply_failure(response, 400, *problem);
        std::lock_guard lock(m_mutex);
        // The request replaces the full list: if the file has servers a and b and the request has
        // just b, a is gone.
        if (auto written = write_app_servers(*servers); !written)
            return reply_failure(response, 500, written.error().message());
        reply_ok(response, { { "path", path_text(m_app_file) } });
    });

    // Installs nothing: it looks for the command again and reports the result, with 501 and the
    // command to run by hand when it is not found.
    routes.post("/mcp/builtin-config/zotero/install", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        auto settings = read_builtin_settings();
        if (!settings)
            return reply_failure(response, 500, settings.error().message());
        Json zotero = zotero_view(*settings);
        if (!zotero.value("installed", false))
            return reply_failure(response, 501,
                                 "Installing zotero-mcp-server needs the Python package index, which this machine cannot reach; "
                                 "install it by hand with: " + std::string(ZOTERO_INSTALL_COMMAND));
        reply_ok(response, { { "data",
                               { { "installed", true }, { "commandPath", zotero["detectedCommandPath"] }, { "version", "" },
                                 { "recommendedInstallCommand", ZOTERO_INSTALL_COMMAND }, { "installMethod", "manual" } } } });
    });

    // The pattern has no slash, so "zotero/install" cannot be taken for a service id.
    routes.get(R"(/mcp/builtin-config/([a-z-]+))", [this](const httplib::Request& request, httplib::Response& response) {
        const BuiltinService* service = find_service(request.matches[1].str());
        if (!service)
            return reply_failure(response, 404, "Unknown built-in service: " + request.matches[1].str());
        std::lock_guard lock(m_mutex);
        auto settings = read_builtin_settings();
        if (!settings)
            return reply_failure(response, 500, settings.error().message());
        if (service->id == "zotero")
            return reply_ok(response, { { "data", zotero_view(*settings) } });
        std::string key;
        // A service without a stored entry answers with an empty key instead of an error, so a
        // form can be filled either way.
        if (auto it = settings->find(service->id); it != settings->end() && it->is_object())
            key = it->value("apiKey", "");
        reply_ok(response, { { "data", { { "apiKey", key } } } });
    });

    routes.post(R"(/mcp/builtin-config/([a-z-]+))", [this](const httplib::Request& request, httplib::Response& response) {
        const BuiltinService* service = find_service(request.matches[1].str());
        if (!service)
            return reply_failure(response, 404, "Unknown built-in service: " + request.matches[1].str());
        auto body = json_body(request);
        if (!body)
            return reply_failure(response, 400, body.error().message());
        Json entry;
        if (service->id == "zotero") {
            // Starts from the defaults, not from the stored entry, so a member left out of the
            // request is reset. Sending just {"local": false} also clears a stored apiKey.
            entry = default_zotero();
            for (const char* name : { "command", "apiKey", "libraryId", "libraryType" }) {
                if (auto it = body->find(name); it != body->end()) {
                    if (!it->is_string())
                        return reply_failure(response, 400, std::string(name) + " must be a text");
                    // Just the named members are copied; others in the request are ignored and do
                    // not reach the file.
                    entry[name] = *it;
                }
            }
            if (auto it = body->find("local"); it != body->end()) {
                if (!it->is_boolean())
                    return reply_failure(response, 400, "local must be true or false");
                entry["local"] = *it;
            }
            // Checked after merging, so a request without libraryType passes with the default
            // "user".
            if (entry["libraryType"] != "user" && entry["libraryType"] != "group")
                return reply_failure(response, 400, "libraryType must be \"user\" or \"group\"");
            // An empty command is the way back to the default one; stored empty, it could not be
            // found on PATH.
            if (entry.value("command", "").empty())
                entry["command"] = "zotero-mcp";
        } else {
            auto key = body->find("apiKey");
            if (key == body->end() || !key->is_string())
                return reply_failure(response, 400, "apiKey must be a text");
            entry = Json { { "apiKey", *key } };
        }
        std::lock_guard lock(m_mutex);
        // Read again under the lock so that the settings of the other services are written back
        // with the changed entry.
        auto settings = read_builtin_settings();
        if (!settings)
            return reply_failure(response, 500, settings.error().message());
        (*settings)[std::string(service->id)] = entry;
        if (auto written = write_private_json(m_builtin_file, *settings); !written)
            return reply_failure(response, 500, written.error().message());
        if (service->id == "zotero") {
            // Runs after the settings are stored. If it fails, the reply is a 500 though the
            // settings are already saved; sending the request again repeats both steps.
            if (auto synced = sync_zotero_server(entry); !synced)
                return reply_failure(response, 500, synced.error().message());
        }
        reply_ok(response);
    });
}

} // namespace lumendesk::api
