#pragma once

#include "common/result.h"
#include "common/unique_fd.h"
#include "facilities/platform_services.h"
#include "host/web_view.h"
#include "host/window.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumendesk {

// A request of the window's own scheme. The address's `host`, `path` and
// `query` (as sent, percent-encoded) are always filled in; the method, the
// headers (names in lower case) and the body only for a streamed request.
struct SchemeRequest {
    std::string method;
    std::string host;
    std::string path;
    std::string query;
    std::map<std::string, std::string, std::less<>> headers;
    std::string body;
    std::string page_uri; // the page the view shows when the request arrives
    // Streamed requests: false once the page no longer waits for the answer
    // (an aborted fetch, a page that went away). Any thread.
    std::function<bool()> still_wanted;
};

// The answer to a request of the own scheme.
struct SchemeResponse {
    int status = 200;
    std::string reason = "OK";
    std::string content_type; // immediate answers; a streamed answer has its type in its Content-Type header
    // Every header of the answer, Content-Type included (fetch() reads the
    // type from the headers, not from the response's MIME type).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sent instead of `body` when open: `length` bytes of the file from `offset`.
    UniqueFd file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::vector<std::string> misses; // what was looked up in vain first, for the debug log
};

// Answers a request of the own scheme at once.
using SchemeHandler = std::function<SchemeResponse(std::string_view host, std::string_view path)>;

// Answers a streamed request; `respond` may be called from any thread,
// exactly once.
using SchemeResponder = std::function<void(SchemeResponse)>;
using StreamedSchemeHandler = std::function<void(SchemeRequest request, SchemeResponder respond)>;

// A plain-text answer: how a streamed request the window cannot hand on, or
// that is dropped unanswered, is refused.
using TextAnswer = std::function<SchemeResponse(int status, std::string reason, std::string text)>;

// A message the page script posts, with the address of the page that posted
// it; `reply` sends the answer's text back (from any thread, exactly once).
using ScriptReply = std::function<void(std::string text)>;
using ScriptMessageHandler = std::function<void(const std::string& message, const std::string& page_uri, ScriptReply reply)>;

// The page's channel to the native side: a message handler with replies in
// the page's own script world, and the page script injected into the top
// frame of the pages at `pages`, which posts to it. Every frame can reach the
// handler: a message counts only when it begins with `token` (which only the
// page script holds); any other is refused with the error `refusal` before
// anything else is read of it, and `token` is taken off the rest.
struct ScriptChannel {
    std::string handler_name;
    std::string page_script;
    std::string token;
    std::string pages;             // the addresses the script is injected into ("scheme://host/*")
    std::string refusal;           // the error a message without the token gets
    std::string unanswered_reply;  // the reply when the handler drops `reply` unanswered
    ScriptMessageHandler on_message;
    // A reply too long to cross the channel at once becomes this body of
    // lines (made on the thread that answers), which reaches the page in
    // parts of whole lines. Without it the reply is one line.
    std::function<std::string(std::string_view reply)> long_reply_body;
};

enum class Automation { Off, On };

// The program's name and version, as a WebDriver session sees them.
struct ApplicationInfo {
    std::string name;
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

// The window's own scheme: `serve` answers its requests, except those
// `streamed` picks, which `serve_streamed` answers (their bodies are read
// only when the header `body_header` is "1"; their failures are answered by
// `text_answer`).
struct OwnScheme {
    std::string name;
    SchemeHandler serve;
    std::function<bool(std::string_view host, std::string_view path)> streamed;
    StreamedSchemeHandler serve_streamed;
    std::string body_header;
    TextAnswer text_answer;
};

struct WebWindowOptions {
    WindowSettings settings;
    OwnScheme scheme;
    ScriptChannel channel;
    ApplicationInfo application;
    std::filesystem::path data_dir;        // persistent web data (local storage, IndexedDB)
    std::filesystem::path cache_dir;
    WebMemoryPolicy memory;                // set on the web context before its first web process starts
    std::string_view icon_png;             // the application icon, a PNG; none when empty
    Automation automation = Automation::Off; // accept a WebDriver session
    std::function<void()> on_destroyed;    // the window has closed
};

// Creates, shows and loads a window with its web view. Main thread only.
Result<std::unique_ptr<Window>> create_web_window(WebWindowOptions options);

// The services the page facilities use, bound to one window made by
// create_web_window (dialogs parented to it, window queries about it). Keep
// the owner alive longer than the facility host it is lent to.
class WindowFacilityServices {
public:
    virtual ~WindowFacilityServices() = default;
    virtual PlatformServices& services() = 0;
};
Result<std::unique_ptr<WindowFacilityServices>> create_window_facility_services(Window& window);

} // namespace lumendesk
