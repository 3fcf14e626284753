#include "platform/file_bytes_gtk.h"

#include "common/text_case.h"
#include "platform/gobject_ptr_gtk.h"
#include "platform/main_thread_gtk.h"

#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace lumendesk {

namespace {

// The request body is read in pieces of up to this size, each on its own
// turn of the main loop, straight into the body's buffer (no piece is
// copied a second time). The page sends large files in slices of 8 MB.
constexpr gsize BODY_CHUNK = 8 << 20;

// Our reference to a request we answer later, and whether the web view
// still waits for that answer. WebKit keeps a reference to every request it
// waits for and drops it when the page gives the request up (an aborted
// fetch, a page that goes away); ours is a toggle reference, so GObject
// tells us when it is the only one left.
class RequestHold {
public:
    explicit RequestHold(WebKitURISchemeRequest* request) : m_request(request)
    {
        g_object_add_toggle_ref(G_OBJECT(m_request), on_toggle, this);
    }
    ~RequestHold() { g_object_remove_toggle_ref(G_OBJECT(m_request), on_toggle, this); }
    RequestHold(const RequestHold&) = delete;
    RequestHold& operator=(const RequestHold&) = delete;

    WebKitURISchemeRequest* request() const { return m_request; }
    bool given_up() const { return m_given_up->load(); }
    // For other threads, which may ask after the hold is gone.
    std::function<bool()> still_wanted() const
    {
        return [given_up = m_given_up] { return !given_up->load(); };
    }

private:
    static void on_toggle(gpointer data, GObject*, gboolean is_last_ref)
    {
        if (is_last_ref)
            static_cast<RequestHold*>(data)->m_given_up->store(true);
    }

    WebKitURISchemeRequest* m_request;
    std::shared_ptr<std::atomic<bool>> m_given_up = std::make_shared<std::atomic<bool>>(false);
};

// Answers the request and drops our reference to it. Main thread.
void finish(std::unique_ptr<RequestHold> hold, SchemeResponse response, const TextAnswer& text_answer)
{
    WebKitURISchemeRequest* request = hold->request();
    GObjectPtr<GInputStream> stream;
    gint64 length = 0;
    UniqueFd file = std::move(response.file);
    if (file.valid() && ::lseek(file.get(), static_cast<off_t>(response.offset), SEEK_SET) >= 0) {
        // The web view reads the stream on its own time; the stream owns the
        // descriptor from here on.
        stream = adopt_gobject(g_unix_input_stream_new(file.release(), TRUE));
        length = static_cast<gint64>(response.length);
    } else {
        if (file.valid())
            response = text_answer(400, "Bad Request", "Failed to read the file: it cannot be positioned");
        auto* body = new std::string(std::move(response.body));
        g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(body->data(), body->size(),
            [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
        stream = adopt_gobject(g_memory_input_stream_new_from_bytes(bytes));
        length = static_cast<gint64>(g_bytes_get_size(bytes));
    }
    auto reply = adopt_gobject(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), response.reason.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

// The one answer of a request that has been handed on: whichever thread
// answers first takes the request to the main thread; when every copy of the
// responder is gone unanswered, the request is finished with an error.
class PendingAnswer {
public:
    PendingAnswer(std::unique_ptr<RequestHold> hold, TextAnswer text_answer) : m_hold(hold.release()), m_text_answer(std::move(text_answer)) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    ~PendingAnswer() { answer(m_text_answer(500, "Internal Server Error", "The file operation ended without an answer")); }

    void answer(SchemeResponse response)
    {
        std::unique_ptr<RequestHold> hold(m_hold.exchange(nullptr));
        if (!hold)
            return;
        if (is_toolkit_thread()) {
            finish(std::move(hold), std::move(response), m_text_answer);
            return;
        }
        // The answer may hold an open file, which a posted task cannot copy;
        // the hold goes back to the main thread with it.
        auto owned = std::make_shared<SchemeResponse>(std::move(response));
        auto held = std::make_shared<std::unique_ptr<RequestHold>>(std::move(hold));
        post_to_main_context([held, owned, text_answer = m_text_answer] { finish(std::move(*held), std::move(*owned), text_answer); });
    }

private:
    std::atomic<RequestHold*> m_hold; // our reference, until it is answered
    TextAnswer m_text_answer;
};

// A request whose body is still arriving. Main thread.
struct Gathering {
    std::unique_ptr<RequestHold> hold;
    GObjectPtr<GInputStream> body;
    SchemeRequest pending;
    gsize filled = 0; // bytes of pending.body read so far; the rest is room for the next read
    StreamedSchemeHandler handler;
    TextAnswer text_answer;
};

void refuse(std::unique_ptr<Gathering> gathering, std::string text)
{
    auto answer = std::make_shared<PendingAnswer>(std::move(gathering->hold), gathering->text_answer);
    answer->answer(gathering->text_answer(400, "Bad Request", std::move(text)));
}

void hand_over(std::unique_ptr<Gathering> gathering)
{
    gathering->pending.still_wanted = gathering->hold->still_wanted();
    auto answer = std::make_shared<PendingAnswer>(std::move(gathering->hold), std::move(gathering->text_answer));
    StreamedSchemeHandler handler = std::move(gathering->handler);
    SchemeRequest pending = std::move(gathering->pending);
    gathering.reset();
    handler(std::move(pending), [answer](SchemeResponse response) { answer->answer(std::move(response)); });
}

void read_next(std::unique_ptr<Gathering> gathering);

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Gathering> gathering(static_cast<Gathering*>(data));
    GError* error = nullptr;
    gssize size = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (size < 0) {
        std::string text = std::string("Failed to read the request body: ") + (error ? error->message : "unknown error");
        g_clear_error(&error);
        return refuse(std::move(gathering), std::move(text));
    }
    // A page that gave the request up gets nothing of it written; reading
    // the rest would only cost time.
    if (gathering->hold->given_up())
        return refuse(std::move(gathering), "The request was given up");
    if (size == 0) {
        gathering->body.reset();
        gathering->pending.body.resize(gathering->filled);
        return hand_over(std::move(gathering));
    }
    gathering->filled += static_cast<gsize>(size);
    read_next(std::move(gathering));
}

void read_next(std::unique_ptr<Gathering> gathering)
{
    std::string& buffer = gathering->pending.body;
    // Room for the next piece; the buffer is not touched while a read fills it.
    if (buffer.size() == gathering->filled)
        buffer.resize(std::max(buffer.size() * 2, gathering->filled + BODY_CHUNK));
    GInputStream* body = gathering->body.get();
    char* room = buffer.data() + gathering->filled;
    const gsize wanted = std::min(BODY_CHUNK, buffer.size() - gathering->filled);
    g_input_stream_read_async(body, room, wanted, G_PRIORITY_DEFAULT, nullptr, on_body_chunk, gathering.release());
}

} // namespace

void serve_streamed_request(WebKitURISchemeRequest* request, SchemeRequest pending, const OwnScheme& scheme)
{
    if (const char* method = webkit_uri_scheme_request_get_http_method(request))
        pending.method = method;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(headers, [](const char* name, const char* value, gpointer data) {
            static_cast<SchemeRequest*>(data)->headers[ascii_lower(name)] = value;
        }, &pending);
    }
    auto gathering = std::make_unique<Gathering>();
    gathering->hold = std::make_unique<RequestHold>(request);
    // Only a request that says it is ours has its body read (one that does
    // not is refused further on). Its body must be bytes: the web view turns
    // a Blob body into a reference that it cannot resolve here and fails
    // inside the call below.
    if (auto marker = pending.headers.find(scheme.body_header); marker != pending.headers.end() && marker->second == "1")
        gathering->body = adopt_gobject(webkit_uri_scheme_request_get_http_body(request));
    gathering->handler = scheme.serve_streamed;
    gathering->text_answer = scheme.text_answer;
    // Room for the whole body it says it has (a byte more, so that its end
    // is read without growing the buffer), within reason.
    if (auto length = pending.headers.find("content-length"); length != pending.headers.end())
        pending.body.resize(static_cast<size_t>(std::min<std::uint64_t>(std::strtoull(length->second.c_str(), nullptr, 10), 64ull << 20) + 1));
    gathering->pending = std::move(pending);
    if (!gathering->body) {
        gathering->pending.body.clear();
        return hand_over(std::move(gathering));
    }
    read_next(std::move(gathering));
}

} // namespace lumendesk
