/*
 * Reports which programs are present and how to install them, with both routes driven by one
 * constant table. A row without a program stands for a part built into the server and counts as
 * required and installed. The other rows are optional and are looked up with find_program while
 * the request is handled.
 */
#include "health_routes.h"

#include "home_paths.h"
#include "http_support.h"

#include <array>
#include <string_view>

namespace lumendesk::api {

namespace {

struct Dependency {
    std::string_view id;
    std::string_view name;
    std::string_view description;
    std::string_view program; // empty: built into this server
    std::string_view npm;
    std::string_view brew;
};

// An empty npm or brew text means there is no such command. The array size is explicit, so it must
// grow with a new row.
constexpr std::array<Dependency, 4> DEPENDENCIES = { {
    { "claude-code", "Claude Code", "Agent runtime for tasks and conversations (built into the local service).", "", "", "" },
    { "nodejs", "Node.js", "JavaScript runtime used by some MCP servers.", "node", "", "brew install node" },
    { "python", "Python 3", "Runs the scripts of installed skills.", "python3", "", "brew install python" },
    { "codex", "Codex CLI", "Optional second agent runtime.", "codex", "npm install -g @openai/codex", "brew install codex" },
} };

// A version is given only for built-in rows, where it is the server's own; for outside programs
// just their presence is tested.
Json dependency_json(const Dependency& dependency)
{
    bool built_in = dependency.program.empty();
    bool installed = built_in || find_program(dependency.program).has_value();
    Json item = {
        { "id", std::string(dependency.id) },
        { "name", std::string(dependency.name) },
        { "description", std::string(dependency.description) },
        { "required", built_in },
        { "installed", installed },
    };
    if (built_in)
        item["version"] = LUMENDESK_API_VERSION;
    return item;
}

} // namespace

void add_health_routes(RouteTable& routes)
{
    routes.get("/health/dependencies", [](const httplib::Request&, httplib::Response& response) {
        Json dependencies = Json::array();
        bool all_required = true;
        for (const Dependency& dependency : DEPENDENCIES) {
            Json item = dependency_json(dependency);
            // Optional programs do not count: without codex, allRequiredInstalled stays true.
            if (item["required"].get<bool>() && !item["installed"].get<bool>())
                all_required = false;
            dependencies.push_back(std::move(item));
        }
        reply_ok(response, { { "claudeCode", true }, { "allRequiredInstalled", all_required }, { "dependencies", dependencies } });
    });

    routes.get(R"(/health/dependencies/([^/]+)/install-commands)", [](const httplib::Request& request, httplib::Response& response) {
        // The pattern captures one path segment. "codex" gets both commands and "nodejs" only
        // brew, while "claude-code" is a known id and so gets an empty object, not a 404.
        std::string id = request.matches[1].str();
        for (const Dependency& dependency : DEPENDENCIES) {
            if (dependency.id != id)
                continue;
            Json commands = Json::object();
            if (!dependency.npm.empty())
                commands["npm"] = std::string(dependency.npm);
            if (!dependency.brew.empty())
                commands["brew"] = std::string(dependency.brew);
            return reply_ok(response, { { "commands", commands } });
        }
        reply_failure(response, 404, "Unknown dependency: " + id);
    });
}

} // namespace lumendesk::api
