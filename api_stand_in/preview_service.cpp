/*
 * Serves each previewed folder from a small HTTP server of its own, on its own background thread,
 * and adds the routes that start, query and stop these previews. A start request launches
 * run_preview, which waits out a delay, picks an entry page, binds a free loopback port and then
 * blocks while serving. stop_preview ends that thread and joins it. The request threads and the
 * preview's thread share a Preview under its own mutex, while the service's mutex guards the map.
 * Stopping can take seconds, so it happens after the map's mutex is released.
 */
#include "preview_service.h"

#include "common/paths.h"
#include "home_paths.h"
#include "http_support.h"
#include "request_guard.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace lumendesk::api {

using namespace std::chrono_literals;

// Owned jointly by the service's map and the thread's lambda, so it outlives its removal from the
// map. The task id and folder are set before the thread starts and stay unchanged, so they are
// read without the mutex.
struct Preview {
    std::string task_id;
    fs::path folder;
    std::mutex mutex;
    std::condition_variable wake;
    std::string status = "starting";
    std::string url;
    int port = 0;
    std::string error;
    bool stopping = false;
    // Set by the thread's lambda after run_preview returns, whichever way it returned;
    // stop_preview polls it.
    bool finished = false;
    // Stays set until the Preview is destroyed, which keeps the raw pointer in run_preview valid
    // while it listens.
    std::unique_ptr<httplib::Server> server;
    std::thread thread;

    // Locks the mutex itself, so the caller must not hold it. Unset fields are left out: a new
    // preview gives just {"status":"starting"}.
    Json status_json()
    {
        std::lock_guard lock(mutex);
        Json reply = { { "status", status } };
        if (!url.empty())
            reply["url"] = url;
        if (port)
            reply["hostPort"] = port;
        if (!error.empty())
            reply["error"] = error;
        return reply;
    }
};

namespace {

// Files are read whole into memory for each request, so larger ones are answered with 404.
constexpr std::uintmax_t MAX_SERVED_BYTES = 64 * 1024 * 1024;

std::string content_type_for(const fs::path& file)
{
    static const std::pair<std::string_view, std::string_view> TYPES[] = {
        { ".html", "text/html; charset=utf-8" }, { ".htm", "text/html; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" }, { ".mjs", "text/javascript; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" }, { ".json", "application/json" },
        { ".svg", "image/svg+xml" }, { ".png", "image/png" }, { ".jpg", "image/jpeg" }, { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" }, { ".webp", "image/webp" }, { ".ico", "image/x-icon" },
        { ".woff", "font/woff" }, { ".woff2", "font/woff2" }, { ".txt", "text/plain; charset=utf-8" },
        { ".md", "text/markdown; charset=utf-8" },
    };
    std::string extension = file.extension().string();
    // Lower-cased so that "LOGO.PNG" finds ".png". The unsigned char parameter keeps tolower
    // defined for bytes above 0x7F.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto [suffix, type] : TYPES) {
        if (extension == suffix)
            return std::string(type);
    }
    return "application/octet-stream";
}

// Works on bytes, so a UTF-8 character of two bytes becomes two escapes. A space is 0x20, with
// high half 2 and low half 0, so "my page.html" becomes "my%20page.html".
std::string percent_encoded(const std::string& name)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(DIGITS[c >> 4]);
            out.push_back(DIGITS[c & 0x0F]);
        }
    }
    return out;
}

// "/" when the folder has an index.html, else its first HTML file.
std::optional<std::string> entry_page(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_regular_file(folder / "index.html", ec))
        return "/";
    std::vector<std::string> pages;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string extension = it->path().extension().string();
        if ((extension == ".html" || extension == ".htm") && it->is_regular_file(ec))
            pages.push_back(it->path().filename().string());
    }
    if (pages.empty())
        return std::nullopt;
    // Directory order is unspecified; sorting makes the choice repeatable. With "b.html" and
    // "a.html" the result is "/a.html".
    std::sort(pages.begin(), pages.end());
    return "/" + percent_encoded(pages.front());
}

void serve_folder(httplib::Server& server, const fs::path& folder)
{
    server.Get(".*", [folder](const httplib::Request& request, httplib::Response& response) {
        std::string relative = request.path;
        // "/docs/" becomes "/docs/index.html", while "/docs" names a directory and ends in the 404
        // below.
        if (relative.empty() || relative.back() == '/')
            relative += "index.html";
        // The leading slash has to go, because joining an absolute path with operator/ would
        // discard the folder. "/style.css" is looked up as "style.css" inside it.
        auto file = resolve_user_path(path_text(folder / relative.substr(1)), folder, ExpandHome::No);
        std::error_code ec;
        // When file_size fails it returns the largest uintmax_t, which exceeds the limit and so
        // gives a 404 as well.
        if (!file || !fs::is_regular_file(*file, ec) || fs::file_size(*file, ec) > MAX_SERVED_BYTES)
            return reply_failure(response, 404, "Not found: " + request.path);
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Lets a reload show files edited since the last request.
        response.set_header("Cache-Control", "no-store");
        response.set_content(bytes.str(), content_type_for(*file));
    });
}

void run_preview(const std::shared_ptr<Preview>& preview, std::chrono::milliseconds delay)
{
    {
        std::unique_lock lock(preview->mutex);
        // The predicate ends the wait early when a stop arrives and ignores spurious wakeups.
        preview->wake.wait_for(lock, delay, [&] { return preview->stopping; });
        if (preview->stopping)
            return;
    }
    // Searched without the lock, so status requests need not wait for the disk.
    auto entry = entry_page(preview->folder);
    if (!entry) {
        std::lock_guard lock(preview->mutex);
        preview->status = "error";
        preview->error = "No HTML page to preview in " + path_text(preview->folder);
        return;
    }
    auto server = std::make_unique<httplib::Server>();
    install_request_guard(*server, GuardOptions { "[Preview]", OriginPolicy::Ignore, {}, false, nullptr });
    serve_folder(*server, preview->folder);
    // Binding comes before listening so that the chosen port is known and the URL can be published
    // first.
    int port = server->bind_to_any_port("127.0.0.1");
    // Taken before the move below, which leaves `server` null.
    httplib::Server* running = server.get();
    {
        std::lock_guard lock(preview->mutex);
        if (port <= 0) {
            preview->status = "error";
            preview->error = "Failed to start the preview server";
            return;
        }
        // A stop may have come while the page was sought or the port bound. The server is then
        // still local and is destroyed here without having listened.
        if (preview->stopping)
            return;
        preview->server = std::move(server);
        preview->status = "running";
        preview->port = port;
        preview->url = "http://localhost:" + std::to_string(port) + *entry;
    }
    // Blocks until stop() is called. The mutex must be free here, since stop_preview needs it to
    // reach the server and status_json to read the state.
    running->listen_after_bind();
}

// Callers first take the preview out of the map, or never stored it, so one thread alone gets to
// join it. The loop lasts at most about 250 x 20 ms = 5 s; the join after it has no time limit.
void stop_preview(Preview& preview)
{
    {
        // Setting the flag under the mutex keeps the wakeup from falling between run_preview's
        // check of the flag and its wait.
        std::lock_guard lock(preview.mutex);
        preview.stopping = true;
    }
    preview.wake.notify_all();
    // stop() is a no-op until listening has begun, so it is repeated until
    // the thread has left the server.
    for (int attempt = 0; attempt < 250; ++attempt) {
        {
            std::lock_guard lock(preview.mutex);
            if (preview.finished)
                break;
            if (preview.server)
                preview.server->stop();
        }
        // Sleeps with the mutex released, so that the preview's thread can take it to publish its
        // server or set `finished`.
        std::this_thread::sleep_for(20ms);
    }
    if (preview.thread.joinable())
        preview.thread.join();
    // Written after the join, when run_preview can no longer overwrite it.
    std::lock_guard lock(preview.mutex);
    preview.status = "stopped";
    preview.url.clear();
    preview.port = 0;
}

} // namespace

// The context is kept by reference and must outlive the service.
PreviewService::PreviewService(const ServerContext& context) : m_context(context) {}

PreviewService::~PreviewService() { stop_all(); }

// The copied shared_ptr keeps the preview alive after the map is unlocked, even if a stop erases
// it meanwhile. An unknown id reports "stopped", not an error.
Json PreviewService::status_of(const std::string& task_id)
{
    std::shared_ptr<Preview> preview;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_previews.find(task_id); it != m_previews.end())
            preview = it->second;
    }
    return preview ? preview->status_json() : Json { { "status", "stopped" } };
}

// Finding and erasing under one lock means that, of two stops at once, one gets the preview and
// the other returns without waiting.
void PreviewService::stop(const std::string& task_id)
{
    std::shared_ptr<Preview> preview;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_previews.find(task_id); it != m_previews.end()) {
            preview = it->second;
            m_previews.erase(it);
        }
    }
    if (preview)
        stop_preview(*preview);
}

// The swap empties the map in one step, so a second call, such as the destructor's after an
// explicit one, finds nothing to do.
void PreviewService::stop_all()
{
    std::map<std::string, std::shared_ptr<Preview>> previews;
    {
        std::lock_guard lock(m_mutex);
        previews.swap(m_previews);
    }
    for (auto& [id, preview] : previews)
        stop_preview(*preview);
}

void PreviewService::add_routes(RouteTable& routes)
{
    routes.get("/preview/node-available", [](const httplib::Request&, httplib::Response& response) {
        // Previews are served by this server itself, so they need no Node.js.
        reply_ok(response, { { "available", true } });
    });

    // Replies "starting" at once; the URL shows up later in the status route. A task has one
    // preview at a time, so another folder or an ended preview leads to a replacement.
    routes.post("/preview/start", [this](const httplib::Request& request, httplib::Response& response) {
        auto body = json_body(request);
        if (!body)
            return reply_failure(response, 400, body.error().message());
        std::string task_id = string_member(*body, "taskId").value_or("");
        if (task_id.empty())
            return reply_failure(response, 400, "taskId is required");
        auto folder = resolve_user_path(string_member(*body, "workDir").value_or(""), m_context.config.home, ExpandHome::Yes);
        if (!folder)
            return reply_failure(response, 400, folder.error().message());
        std::error_code ec;
        if (!fs::is_directory(*folder, ec))
            return reply_failure(response, 400, "Folder does not exist: " + path_text(*folder));

        std::shared_ptr<Preview> previous;
        {
            std::lock_guard lock(m_mutex);
            if (auto it = m_previews.find(task_id); it != m_previews.end()) {
                // Locks the preview's mutex while the map's is held. Code that needs both must
                // keep this order, or two threads could deadlock.
                std::string status = it->second->status_json().value("status", "");
                if (it->second->folder == *folder && (status == "starting" || status == "running"))
                    return reply_ok(response, it->second->status_json());
                previous = it->second;
                m_previews.erase(it);
            }
        }
        if (previous)
            stop_preview(*previous);

        auto preview = std::make_shared<Preview>();
        preview->task_id = task_id;
        preview->folder = *folder;
        // Taken before the thread exists, so the reply says "starting" whatever the delay.
        Json reply = preview->status_json();
        auto delay = m_context.config.preview_start_delay;
        {
            // Held so the thread's first step waits until `thread` is set.
            std::lock_guard lock(preview->mutex);
            preview->thread = std::thread([preview, delay] {
                run_preview(preview, delay);
                std::lock_guard done(preview->mutex);
                preview->finished = true;
            });
        }
        std::shared_ptr<Preview> replaced;
        {
            // Another start for this task may have filled the slot while the old preview was being
            // stopped. The exchange hands that one back to be stopped; otherwise `replaced` is
            // null.
            std::lock_guard lock(m_mutex);
            auto& slot = m_previews[task_id];
            replaced = std::exchange(slot, preview);
        }
        if (replaced)
            stop_preview(*replaced);
        reply_ok(response, reply);
    });

    routes.get(R"(/preview/status/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        reply_ok(response, status_of(request.matches[1].str()));
    });

    routes.post("/preview/stop", [this](const httplib::Request& request, httplib::Response& response) {
        auto body = json_body(request);
        if (!body)
            return reply_failure(response, 400, body.error().message());
        std::string task_id = string_member(*body, "taskId").value_or("");
        if (task_id.empty())
            return reply_failure(response, 400, "taskId is required");
        // Returns once the thread is joined. An unknown task id gets the same successful reply, so
        // a client may repeat the request.
        stop(task_id);
        reply_ok(response, { { "status", "stopped" } });
    });
}

} // namespace lumendesk::api
