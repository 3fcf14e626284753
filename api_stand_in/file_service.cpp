/*
 * Registers the file routes and the page metadata route. Handlers that take a path begin with
 * body_with_path, which parses the body, resolves the path and sends any failure reply itself, so
 * they simply return when it gives none. They then check what the path points at before acting on
 * it. File system queries use the error_code overloads, so a missing file leads to a reply rather
 * than an exception. The handlers keep a reference to the config, which must outlive the routes.
 */
#include "file_service.h"

#include "common/paths.h"
#include "home_paths.h"
#include "http_support.h"
#include "page_metadata.h"
#include "system_open.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace lumendesk::api {

namespace {

constexpr std::uintmax_t MAX_READ_BYTES = 10 * 1024 * 1024;
constexpr int MAX_TREE_DEPTH = 5;
constexpr size_t MAX_TREE_NODES = 5000;

// Lists a folder depth first, folders before files and by name within each group. budget is shared
// by reference through the whole recursion, so it bounds the total number of nodes: a large early
// folder can use it up before its later siblings are reached. A folder that cannot be opened gives
// an empty array.
Json tree_nodes(const fs::path& folder, int depth_left, size_t& budget)
{
    Json nodes = Json::array();
    std::error_code ec;
    // Entries are gathered in full before sorting, because directory iteration has no defined
    // order and the budget should go to the first ones in sorted order.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        std::error_code ignored;
        bool a_dir = a.is_directory(ignored), b_dir = b.is_directory(ignored);
        if (a_dir != b_dir)
            return a_dir;
        return a.path().filename() < b.path().filename();
    });
    for (const auto& entry : entries) {
        if (budget == 0)
            break;
        --budget;
        std::error_code type_ec;
        bool is_dir = entry.is_directory(type_ec);
        Json node = { { "name", path_text(entry.path().filename()) }, { "path", path_text(entry.path()) }, { "isDir", is_dir } };
        if (is_dir) {
            // Links to folders are listed but not entered: no loops, no escapes.
            bool is_link = entry.is_symlink(type_ec);
            // A folder at the last level still appears, with empty children: a depth of 1 lists
            // just the direct entries.
            node["children"] = depth_left > 1 && !is_link ? tree_nodes(entry.path(), depth_left - 1, budget) : Json::array();
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Reads the body and resolves its `path` member inside the home folder;
// replies with the failure itself and answers none when that fails.
std::optional<std::pair<Json, fs::path>> body_with_path(const httplib::Request& request, httplib::Response& response,
                                                        const ServerConfig& config)
{
    auto body = json_body(request);
    if (!body) {
        reply_failure(response, 400, body.error().message());
        return std::nullopt;
    }
    auto text = string_member(*body, "path");
    auto expand = bool_member(*body, "expandHome", false) ? ExpandHome::Yes : ExpandHome::No;
    auto path = resolve_user_path(text.value_or(""), config.home, expand);
    if (!path) {
        // The status depends on the wording of the error: a message that starts with "Path is
        // outside" gives 403, any other 400. Rewording it in resolve_user_path would silently turn
        // the 403 into a 400.
        reply_failure(response, path.error().message().starts_with("Path is outside") ? 403 : 400, path.error().message());
        return std::nullopt;
    }
    // The body travels with the path because the readdir route also reads maxDepth from it.
    return std::pair { std::move(*body), std::move(*path) };
}

} // namespace

void add_file_routes(RouteTable& routes, const ServerConfig& config)
{
    routes.post("/files/open", [&config](const httplib::Request& request, httplib::Response& response) {
        auto input = body_with_path(request, response, config);
        if (!input)
            return;
        std::error_code ec;
        if (!fs::exists(input->second, ec))
            return reply_failure(response, 404, "Path does not exist: " + path_text(input->second));
        if (auto opened = open_with_system(input->second); !opened)
            return reply_failure(response, 500, opened.error().message());
        reply_ok(response);
    });

    routes.post("/files/open-in-editor", [&config](const httplib::Request& request, httplib::Response& response) {
        auto input = body_with_path(request, response, config);
        if (!input)
            return;
        std::error_code ec;
        // Stricter than /files/open, which takes folders too. is_regular_file follows links, so a
        // link to a file passes.
        if (!fs::is_regular_file(input->second, ec))
            return reply_failure(response, 404, "File does not exist: " + path_text(input->second));
        auto editor = open_in_editor(input->second);
        if (!editor)
            return reply_failure(response, 500, editor.error().message());
        reply_ok(response, { { "editor", *editor } });
    });

    routes.post("/files/readdir", [&config](const httplib::Request& request, httplib::Response& response) {
        auto input = body_with_path(request, response, config);
        if (!input)
            return;
        std::error_code ec;
        // Replies through reply_json so that even this failure carries a files array, here empty.
        if (!fs::is_directory(input->second, ec))
            return reply_json(response, 404,
                              { { "success", false }, { "files", Json::array() },
                                { "error", "Folder does not exist: " + path_text(input->second) } });
        // Only a whole number replaces the default, and it is clamped: 0 becomes 1 and 9 becomes
        // 5, while 2.5 or "4" is ignored and leaves 3.
        int depth = 3;
        if (auto it = input->first.find("maxDepth"); it != input->first.end() && it->is_number_integer())
            depth = std::clamp(it->get<int>(), 1, MAX_TREE_DEPTH);
        size_t budget = MAX_TREE_NODES;
        Json files = tree_nodes(input->second, depth, budget);
        Json reply = { { "files", files } };
        // A cut listing is still sent as a success, with the error text beside the nodes gathered
        // so far.
        if (budget == 0)
            reply["error"] = "Listing cut after " + std::to_string(MAX_TREE_NODES) + " entries";
        reply_ok(response, reply);
    });

    routes.post("/files/stat", [&config](const httplib::Request& request, httplib::Response& response) {
        auto input = body_with_path(request, response, config);
        if (!input)
            return;
        std::error_code ec;
        // status follows links, so a link whose target is gone counts as absent. Absence, like a
        // failed query, is an ordinary answer here and not an error reply.
        auto status = fs::status(input->second, ec);
        if (ec || !fs::exists(status))
            return reply_ok(response, { { "exists", false } });
        bool is_dir = fs::is_directory(status);
        Json reply = { { "exists", true }, { "isDir", is_dir } };
        if (!is_dir)
            reply["size"] = fs::file_size(input->second, ec);
        reply_ok(response, reply);
    });

    routes.post("/files/read", [&config](const httplib::Request& request, httplib::Response& response) {
        auto input = body_with_path(request, response, config);
        if (!input)
            return;
        std::error_code ec;
        if (!fs::is_regular_file(input->second, ec))
            return reply_failure(response, 404, "File does not exist: " + path_text(input->second));
        // A file of exactly 10 MiB still passes. On failure file_size returns the largest
        // uintmax_t, so a file that vanishes after the check above ends in this branch too.
        if (fs::file_size(input->second, ec) > MAX_READ_BYTES)
            return reply_failure(response, 413, "File is larger than 10 MiB: " + path_text(input->second));
        std::ifstream in(input->second, std::ios::binary);
        if (!in)
            return reply_failure(response, 500, "Failed to read " + path_text(input->second));
        std::ostringstream bytes;
        // An empty file sets the failbit on bytes, as nothing was inserted; str() still gives an
        // empty text, which becomes the content.
        bytes << in.rdbuf();
        reply_ok(response, { { "content", lossy_utf8(bytes.str()) } });
    });

    // The app folder is listed even when absent, with exists false. equivalent compares what the
    // paths lead to, and it gives false when it fails, so the agent's folder is also listed if
    // either one is missing.
    routes.get("/files/skills-dir", [&config](const httplib::Request&, httplib::Response& response) {
        Json directories = Json::array();
        fs::path app = config.data_dir / "skills";
        fs::path agent = config.home / ".claude" / "skills";
        std::error_code ec;
        directories.push_back({ { "name", "app" }, { "path", path_text(app) }, { "exists", fs::is_directory(app, ec) } });
        // The agent's folder is normally a link to ours; list it only when it
        // holds other skills, so no skill shows twice.
        if (!fs::equivalent(app, agent, ec))
            directories.push_back({ { "name", "user" }, { "path", path_text(agent) }, { "exists", fs::is_directory(agent, ec) } });
        reply_ok(response, { { "directories", directories } });
    });

    // Works on a url, not a path, so body_with_path and its home folder check play no part.
    routes.post("/files/fetch-metadata", [](const httplib::Request& request, httplib::Response& response) {
        auto body = json_body(request);
        if (!body)
            return reply_failure(response, 400, body.error().message());
        auto url = string_member(*body, "url");
        if (!url || url->empty())
            return reply_failure(response, 400, "url is required");
        auto metadata = fetch_page_metadata(*url);
        if (!metadata)
            return reply_failure(response, 502, metadata.error().message());
        // A title or description that was not found is left out rather than sent as empty text.
        Json reply = Json::object();
        if (!metadata->title.empty())
            reply["title"] = metadata->title;
        if (!metadata->description.empty())
            reply["description"] = metadata->description;
        reply_ok(response, reply);
    });
}

} // namespace lumendesk::api
