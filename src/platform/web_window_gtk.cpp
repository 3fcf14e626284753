#include "platform/web_window.h"

#include "platform/facility_services_linux.h"

#include "common/paths.h"
#include "common/secret_token.h"
#include "logging/log.h"
#include "main_window/message_dialog.h"
#include "platform/file_bytes_gtk.h"
#include "platform/file_chooser_gtk.h"
#include "platform/file_drop_gtk.h"
#include "platform/gobject_ptr_gtk.h"
#include "platform/main_thread_gtk.h"
#include "platform/web_memory_gtk.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumendesk {

namespace {

// The page's pending call on the native side: the web view's reply object and
// the script context the answer is created in. Main thread only.
class ReplyChannel {
public:
    ReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(retain_gobject(context))
    {
    }
    ~ReplyChannel() { webkit_script_message_reply_unref(m_reply); }
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;

    void send(const std::string& text)
    {
        auto value = adopt_gobject(jsc_value_new_string(m_context.get(), text.c_str()));
        webkit_script_message_reply_return_value(m_reply, value.get());
    }

    // A part of a long reply's body. The body is ASCII (long_reply_body), so
    // the script value is an 8-bit string, made in one pass from the bytes
    // and their length (half the bytes of a UTF-16 one to hash and copy on
    // the way to the page).
    void send_part(std::string_view part)
    {
        g_autoptr(GBytes) bytes = g_bytes_new_static(part.data(), part.size());
        auto value = adopt_gobject(jsc_value_new_string_from_bytes(m_context.get(), bytes));
        webkit_script_message_reply_return_value(m_reply, value.get());
    }

private:
    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
};

// Replies longer than this reach the page in parts of whole lines of their
// body (see long_reply_body), one part per request of the page script:
// making a script value of a long text and handing it to the web process
// holds the main thread in proportion to its length (a few ms a MiB of
// 8-bit text, most of it the web view hashing the string), and the page
// parses each line on its own as the parts come. Between two parts the main
// loop serves everything else (other answers, input, drawing), and no more
// than a part is ever on its way to the page, so a short answer sent
// meanwhile does not queue behind more than one part. Parts of 1 MiB save
// round trips, but a part then holds the thread four times as long, and
// greets sent during a listing of 20,000 skills waited longer (a median of
// 40 ms against 13, in runs on a busy machine).
constexpr size_t LONG_REPLY_BYTES = 256 * 1024;
constexpr size_t LONG_REPLY_PART_BYTES = 256 * 1024;
// The reply that announces a long reply: this character, its number, ':'
// and its number of parts; the page script's requests for the next part
// are (after the token) this character and the number (the page's own
// messages are JSON objects).
constexpr char LONG_REPLY_MARK = '\x01';

// A long reply's body and where its parts begin and end.
struct LongBody {
    std::string text;
    std::vector<std::pair<size_t, size_t>> parts; // offset and length of each

    // Whole lines, at least LONG_REPLY_PART_BYTES of them a part while the
    // body lasts.
    static LongBody of(std::string text)
    {
        LongBody body;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', std::min(at + LONG_REPLY_PART_BYTES, text.size()) - 1);
            end = end == std::string::npos ? text.size() : end + 1;
            body.parts.emplace_back(at, end - at);
            at = end;
        }
        body.text = std::move(text);
        return body;
    }
};

// Long replies waiting to be taken part by part, by their number. Main
// thread only; a new page drops what the old one left.
class LongReplies {
public:
    // The announcement the page script takes the parts with.
    std::string keep(LongBody body)
    {
        const unsigned long number = ++m_last;
        const size_t parts = body.parts.size();
        m_bodies.emplace(number, Pending { std::move(body), 0 });
        return fmt::format("{}{}:{}", LONG_REPLY_MARK, number, parts);
    }

    // The next part of reply `number` (the text after the mark in the
    // page script's request); empty when there is none.
    std::string next(std::string_view request)
    {
        unsigned long number = 0;
        for (char c : request) {
            if (c < '0' || c > '9' || number > 1'000'000'000)
                return {};
            number = number * 10 + static_cast<unsigned long>(c - '0');
        }
        auto found = m_bodies.find(number);
        if (found == m_bodies.end())
            return {};
        Pending& pending = found->second;
        const auto [offset, length] = pending.body.parts[pending.next++];
        std::string part = pending.body.text.substr(offset, length);
        if (pending.next == pending.body.parts.size())
            m_bodies.erase(found);
        return part;
    }

    void clear() { m_bodies.clear(); }

private:
    struct Pending {
        LongBody body;
        size_t next;
    };
    unsigned long m_last = 0;
    std::map<unsigned long, Pending> m_bodies;
};

// A reply on its way to the page: its text, or a long reply's body.
struct Outgoing {
    std::string text;
    std::optional<LongBody> body;
};

// What every reply of one window needs on its way: how a long reply's body
// is made, and where it waits for the page.
struct ScriptChannelShared {
    std::function<std::string(std::string_view reply)> long_reply_body;
    std::weak_ptr<LongReplies> replies;
};

// Hands a channel from whichever thread answers to the main thread: the first
// answer takes the channel; a slot dropped unanswered rejects the call there.
class ReplySlot {
public:
    ReplySlot(ReplyChannel* channel, std::string unanswered) : m_channel(channel), m_unanswered(std::move(unanswered)) {}
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;
    ~ReplySlot()
    {
        if (ReplyChannel* channel = take())
            deliver(channel, std::move(m_unanswered), {});
    }

    ReplyChannel* take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_channel, nullptr);
    }

    // An answer made on the main thread goes out at once, unless answers
    // made earlier on other threads are still on their way there: the page
    // gets its answers in the order they were made (a long one counts as
    // given once its announcement is; its parts follow as the page script
    // takes them). A long reply's body is made on the thread that answers.
    static void deliver(ReplyChannel* channel, std::string text, const ScriptChannelShared& shared)
    {
        Outgoing outgoing { std::move(text), std::nullopt };
        if (outgoing.text.size() > LONG_REPLY_BYTES) {
            if (shared.long_reply_body)
                outgoing.text = shared.long_reply_body(outgoing.text);
            else
                outgoing.text += '\n';
            outgoing.body = LongBody::of(std::move(outgoing.text));
        }
        if (is_toolkit_thread() && s_on_the_way.load() == 0) {
            send(channel, std::move(outgoing), shared.replies);
            return;
        }
        s_on_the_way.fetch_add(1);
        post_to_main_context([channel, outgoing = std::move(outgoing), replies = shared.replies]() mutable {
            s_on_the_way.fetch_sub(1);
            send(channel, std::move(outgoing), replies);
        });
    }

private:
    static void send(ReplyChannel* channel, Outgoing outgoing, const std::weak_ptr<LongReplies>& replies)
    {
        if (outgoing.body) {
            // No page is left to take it when the window is gone; the call
            // ends with the page.
            if (auto store = replies.lock())
                outgoing.text = store->keep(std::move(*outgoing.body));
        }
        channel->send(outgoing.text);
        delete channel;
    }

    static inline std::atomic<int> s_on_the_way { 0 }; // answers posted to the main thread, not yet sent

    std::mutex m_mutex;
    ReplyChannel* m_channel;
    std::string m_unanswered; // the reply when no answer comes
};

// The image of PNG bytes; null (with a warning) when they do not decode.
GObjectPtr<GdkPixbuf> decode_png(std::string_view png)
{
    auto stream = adopt_gobject(g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
    GError* error = nullptr;
    auto image = adopt_gobject(gdk_pixbuf_new_from_stream(stream.get(), nullptr, &error));
    if (!image) {
        g_warning("the application icon does not decode: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    return image;
}

class WebViewGtk final : public WebView {
public:
    explicit WebViewGtk(WebKitWebView* view) : m_view(retain_gobject(view)) {}

    std::string uri() const override
    {
        const char* uri = webkit_web_view_get_uri(m_view.get());
        return uri ? uri : "";
    }

    void load_uri(const std::string& uri) override { webkit_web_view_load_uri(m_view.get(), uri.c_str()); }

    void set_navigation_handler(NavigationHandler handler) override { m_navigation_handler = std::move(handler); }

    // Loads the page shown last again (in a new web process when the old one
    // is gone), or `fallback` when there is none.
    void load_again(const std::string& fallback)
    {
        const std::string last = uri();
        load_uri(last.empty() ? fallback : last);
    }

    NavigationDecision decide(const std::string& url, NavigationKind kind) const
    {
        return m_navigation_handler ? m_navigation_handler(url, kind) : NavigationDecision::Allow;
    }

    WebKitWebView* view() const { return m_view.get(); }

private:
    GObjectPtr<WebKitWebView> m_view;
    NavigationHandler m_navigation_handler;
};

// The texts of the message shown when the page's web process ends.
inline constexpr const char* PROCESS_END_TITLE = "Lumendesk 页面已停止";
inline constexpr const char* PROCESS_END_RELOAD = "重新加载";
inline constexpr const char* PROCESS_END_CLOSE = "关闭";

// A page whose web process ends again within this time is not reloaded on
// its own: it may be the page itself that ends it (for example on a full
// disk), and the user decides when to try again.
constexpr auto AUTOMATIC_RELOAD_PAUSE = std::chrono::seconds(60);

struct ProcessEnd {
    const char* name; // for the log
    const char* text; // for the user
};

ProcessEnd describe_process_end(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return { "crashed", "页面进程意外崩溃。" };
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return { "exceeded memory limit", "页面进程超出了内存限制。" };
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return { "terminated by API", "页面进程已被终止。" };
    }
    return { "ended", "页面进程已结束。" };
}

class WebWindowGtk final : public Window {
public:
    static Result<std::unique_ptr<WebWindowGtk>> create(WebWindowOptions options);

    ~WebWindowGtk() override
    {
        if (m_user_content)
            g_signal_handlers_disconnect_by_data(m_user_content.get(), this);
        if (m_context)
            g_signal_handlers_disconnect_by_data(m_context.get(), this);
        if (m_web_view)
            g_signal_handlers_disconnect_by_data(m_web_view->view(), this);
        if (m_window) {
            g_signal_handlers_disconnect_by_data(m_window.get(), this);
            if (!m_destroyed)
                gtk_widget_destroy(GTK_WIDGET(m_window.get()));
        }
    }

    const std::string& label() const override { return m_label; }
    WebView& web_view() override { return *m_web_view; }
    GtkWindow* gtk_window() const { return m_window.get(); }
    WebKitWebView* webkit_view() const { return m_web_view->view(); }

    VoidResult set_always_on_top(bool always_on_top) override
    {
        if (m_destroyed)
            return Error("the window is closed");
        gtk_window_set_keep_above(m_window.get(), always_on_top);
        m_always_on_top = always_on_top;
        return {};
    }

    bool is_always_on_top() const override { return m_always_on_top; }

    VoidResult restore() override
    {
        if (m_destroyed)
            return Error("the window is closed");
        gtk_window_deiconify(m_window.get());
        return {};
    }

    VoidResult show() override
    {
        if (m_destroyed)
            return Error("the window is closed");
        gtk_widget_show(GTK_WIDGET(m_window.get()));
        return {};
    }

    VoidResult focus() override
    {
        if (m_destroyed)
            return Error("the window is closed");
        gtk_window_present(m_window.get());
        return {};
    }

    void hide() override
    {
        if (!m_destroyed)
            gtk_widget_hide(GTK_WIDGET(m_window.get()));
    }

    void set_close_request_handler(std::function<CloseDecision()> handler) override { m_close_handler = std::move(handler); }

    void when_first_load_ends(std::function<void()> then) override
    {
        if (m_first_load_ended)
            then();
        else
            m_after_first_load.push_back(std::move(then));
    }

private:
    WebWindowGtk() = default;

    bool close_requested()
    {
        return m_close_handler && m_close_handler() == CloseDecision::KeepOpen;
    }

    // What waits for the first page: it has loaded, failed to load, or lost
    // its web process.
    void end_first_load()
    {
        if (m_first_load_ended)
            return;
        m_first_load_ended = true;
        for (auto& then : std::exchange(m_after_first_load, {}))
            then();
    }

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self)
    {
        return static_cast<WebWindowGtk*>(self)->close_requested() ? TRUE : FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data)
    {
        auto* self = static_cast<WebWindowGtk*>(data);
        self->m_destroyed = true;
        if (self->m_on_destroyed)
            self->m_on_destroyed();
    }

    // window.close() from the page, or the end of a WebDriver session.
    static void on_view_close(WebKitWebView*, gpointer data)
    {
        auto* self = static_cast<WebWindowGtk*>(data);
        if (self->m_automation == Automation::Off && self->close_requested())
            return;
        gtk_widget_destroy(GTK_WIDGET(self->m_window.get()));
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
    {
        static_cast<WebWindowGtk*>(data)->serve(request);
    }

    void serve(WebKitURISchemeRequest* request)
    {
        std::string host;
        std::string path = "/";
        std::string query;
        if (g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)) {
            if (const char* uri_host = g_uri_get_host(uri))
                host = uri_host;
            path = g_uri_get_path(uri);
            if (const char* uri_query = g_uri_get_query(uri))
                query = uri_query;
        }
        if (m_scheme.serve_streamed && m_scheme.streamed && m_scheme.streamed(host, path)) {
            serve_streamed(request, std::move(host), std::move(path), std::move(query));
            return;
        }
        SchemeResponse response = m_scheme.serve(host, path);
        for (const std::string& miss : response.misses)
            g_debug("asset %s not found, trying the next candidate", miss.c_str());

        auto* body = new std::string(std::move(response.body));
        g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(body->data(), body->size(),
            [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
        auto stream = adopt_gobject(g_memory_input_stream_new_from_bytes(bytes));
        auto reply = adopt_gobject(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
        webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), response.reason.c_str());
        webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(reply.get(), headers); // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, reply.get());
    }

    // A request with a body or a streamed answer (the page's byte path).
    void serve_streamed(WebKitURISchemeRequest* request, std::string host, std::string path, std::string query)
    {
        SchemeRequest pending;
        pending.host = std::move(host);
        pending.path = std::move(path);
        pending.query = std::move(query);
        pending.page_uri = m_web_view->uri();
        serve_streamed_request(request, std::move(pending), m_scheme);
    }

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* self = static_cast<WebWindowGtk*>(data);
        // Each conversion of the script value takes the script engine's lock
        // and copies the text: one is enough for both uses.
        g_autofree char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        // Any frame of the view can post here: only the page script knows
        // the token, and whatever comes without it is read no further.
        if (!text || !begins_with_secret(text, self->m_token)) {
            webkit_script_message_reply_return_error_message(reply, self->m_refusal.c_str());
            return TRUE;
        }
        const char* message = text + self->m_token.size();
        if (message[0] == LONG_REPLY_MARK) {
            // The page script takes the next part of a long reply.
            ReplyChannel(reply, jsc_value_get_context(value)).send_part(self->m_long_replies->next(message + 1));
            return TRUE;
        }
        auto slot = std::make_shared<ReplySlot>(new ReplyChannel(reply, jsc_value_get_context(value)), self->m_unanswered_reply);
        ScriptReply answer = [slot, shared = ScriptChannelShared { self->m_long_reply_body, self->m_long_replies }](std::string text) {
            if (ReplyChannel* channel = slot->take())
                ReplySlot::deliver(channel, std::move(text), shared);
        };
        self->m_on_message(message, self->m_web_view->uri(), std::move(answer));
        return TRUE;
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        static_cast<WebWindowGtk*>(data)->web_process_ended(reason);
    }

    // The view keeps showing its last frame and answers nothing once its web
    // process is gone: say why, and load the page again in a new one.
    void web_process_ended(WebKitWebProcessTerminationReason reason)
    {
        const auto now = std::chrono::steady_clock::now();
        const bool reload = !m_last_process_end || now - *m_last_process_end >= AUTOMATIC_RELOAD_PAUSE;
        m_last_process_end = now;
        const ProcessEnd end = describe_process_end(reason);
        const std::string line = fmt::format("The web process of window {} ended ({}); {}", m_label, end.name,
            reload ? "reloading the page" : "it ended shortly before too, so the page waits for the user");
        write_log_event(LogLevel::Error, "DesktopWindow", "webview.process_terminated", line,
            Json { { "reason", end.name }, { "reloading", reload }, { "window", m_label } });
        std::cerr << "[DesktopWindow] " << line << std::endl;
        end_first_load();
        if (reload)
            reload_after_process_end();
        if (m_process_end_message_open || m_destroyed)
            return;
        m_process_end_message_open = true;
        MessageDialogRequest request {
            .kind = MessageDialogKind::Error,
            .title = PROCESS_END_TITLE,
            .message = std::string(end.text) + (reload ? "页面已重新加载。" : "页面刚刚也停止过，因此没有自动重新加载。"),
            .buttons = { PROCESS_END_RELOAD, PROCESS_END_CLOSE },
        };
        m_dialogs->show(std::move(request), [alive = std::weak_ptr<bool>(m_alive), this](DialogAnswer answer) {
            if (alive.expired())
                return;
            m_process_end_message_open = false;
            if (answer.kind == DialogAnswer::Kind::Button && answer.button == PROCESS_END_RELOAD && !m_destroyed)
                reload_after_process_end();
        });
    }

    // After the signal has returned: the view is still taking note of the
    // ended process while it is emitted.
    void reload_after_process_end()
    {
        m_restoring = true;
        post_to_main_context([alive = std::weak_ptr<bool>(m_alive), this] {
            if (!alive.expired() && !m_destroyed)
                m_web_view->load_again(m_start_url);
        });
    }

    // Says in the log when the page is back after its web process ended.
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<WebWindowGtk*>(data);
        if (event == WEBKIT_LOAD_STARTED)
            self->m_long_replies->clear(); // no page script is left to take them
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        self->end_first_load();
        if (!self->m_restoring)
            return;
        self->m_restoring = false;
        const char* uri = webkit_web_view_get_uri(view);
        write_log_event(LogLevel::Info, "DesktopWindow", "webview.page_restored",
            fmt::format("The page of window {} is loaded again after its web process ended", self->m_label),
            Json { { "uri", uri ? uri : "" }, { "window", self->m_label } });
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* self = static_cast<WebWindowGtk*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Navigation actions do not say which frame they will load; the
            // response of the main frame's document does. One the view cannot
            // show becomes a download and leaves the page in place.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)
                || !webkit_response_policy_decision_is_mime_type_supported(response))
                return FALSE;
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (self->m_web_view->decide(uri ? uri : "", NavigationKind::TopLevel) == NavigationDecision::Allow)
                return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const NavigationKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow : NavigationKind::SameWindow;
        const NavigationDecision decided = self->m_web_view->decide(uri ? uri : "", kind);
        if (kind == NavigationKind::NewWindow || decided == NavigationDecision::Block)
            webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }

    // window.open() comes here without a policy decision: ask the handler, but
    // never create a second view.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
    {
        auto* self = static_cast<WebWindowGtk*>(data);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        self->m_web_view->decide(uri ? uri : "", NavigationKind::NewWindow);
        return nullptr;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
    {
        auto* self = static_cast<WebWindowGtk*>(data);
        const ApplicationInfo& application = self->m_application;
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, application.name.c_str());
        webkit_application_info_set_version(info, static_cast<guint64>(application.major), static_cast<guint64>(application.minor),
            static_cast<guint64>(application.patch));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
    }

    static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
    {
        auto* self = static_cast<WebWindowGtk*>(data);
        return self->m_destroyed ? nullptr : self->m_web_view->view();
    }

    std::string m_label;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_user_content;
    GObjectPtr<GtkWindow> m_window;
    std::unique_ptr<WebViewGtk> m_web_view;
    OwnScheme m_scheme;
    ScriptMessageHandler m_on_message;
    std::string m_token;
    std::string m_refusal;
    std::string m_unanswered_reply;
    ApplicationInfo m_application;
    std::function<void()> m_on_destroyed;
    std::function<CloseDecision()> m_close_handler;
    Automation m_automation = Automation::Off;
    bool m_always_on_top = false;
    bool m_destroyed = false;
    std::string m_start_url;
    std::unique_ptr<MessageDialogs> m_dialogs = make_message_dialogs();
    std::optional<std::chrono::steady_clock::time_point> m_last_process_end;
    bool m_process_end_message_open = false;
    bool m_restoring = false; // a reload after a web process end is under way
    bool m_first_load_ended = false;
    std::vector<std::function<void()>> m_after_first_load; // what waits for the first page
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // a late dialog answer sees the window gone
    std::function<std::string(std::string_view)> m_long_reply_body;
    std::shared_ptr<LongReplies> m_long_replies = std::make_shared<LongReplies>(); // long replies the page takes part by part
};

Result<std::unique_ptr<WebWindowGtk>> WebWindowGtk::create(WebWindowOptions options)
{
    std::unique_ptr<WebWindowGtk> self(new WebWindowGtk());
    self->m_label = std::string(options.settings.label);
    self->m_scheme = std::move(options.scheme);
    self->m_on_message = std::move(options.channel.on_message);
    self->m_token = std::move(options.channel.token);
    self->m_refusal = std::move(options.channel.refusal);
    if (self->m_token.empty())
        return Error("the message channel needs a token");
    self->m_unanswered_reply = std::move(options.channel.unanswered_reply);
    self->m_long_reply_body = std::move(options.channel.long_reply_body);
    self->m_application = std::move(options.application);
    self->m_on_destroyed = std::move(options.on_destroyed);
    self->m_automation = options.automation;

    std::error_code ec;
    fs::create_directories(options.data_dir, ec);
    fs::create_directories(options.cache_dir, ec);
    auto data_manager = adopt_gobject(webkit_website_data_manager_new(
        "base-data-directory", options.data_dir.c_str(), "base-cache-directory", options.cache_dir.c_str(), nullptr));
    const MemoryPressureSettingsPtr memory = make_memory_pressure_settings(options.memory);
    self->m_context = adopt_gobject(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(),
        "memory-pressure-settings", memory.get(), nullptr)));
    WebKitWebContext* context = self->m_context.get();
    // The program's extension of the web process (web_process/), built and
    // shipped in web-extensions/ beside the program.
    if (auto dir = executable_dir()) {
        const fs::path extensions = *dir / "web-extensions";
        if (fs::is_directory(extensions, ec))
            webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
    }

    const std::string& scheme = self->m_scheme.name;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, self.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    if (options.automation == Automation::On) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), self.get());
    }

    self->m_user_content = adopt_gobject(webkit_user_content_manager_new());
    WebKitUserContentManager* user_content = self->m_user_content.get();
    const std::string& handler = options.channel.handler_name;
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(user_content, signal.c_str(), G_CALLBACK(on_script_message), self.get());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(user_content, handler.c_str(), nullptr))
        return Error("cannot register the message handler " + handler);
    // The top frame only, and only on our own pages: the script holds the
    // channel's token.
    const char* const allow_list[] = { options.channel.pages.c_str(), nullptr };
    WebKitUserScript* page_script = webkit_user_script_new(options.channel.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(user_content, page_script);
    webkit_user_script_unref(page_script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", context,
        "user-content-manager", user_content,
        "is-controlled-by-automation", options.automation == Automation::On,
        nullptr));
    self->m_web_view = std::make_unique<WebViewGtk>(view); // the window's container takes the floating reference below
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
    g_signal_connect(view, "create", G_CALLBACK(on_create), self.get());
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), self.get());
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), self.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self.get());
    handle_file_choosers(view);

    const WindowSettings& settings = options.settings;
    if (settings.drag_drop)
        take_file_drops(view);
    self->m_window = retain_gobject(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    GtkWindow* window = self->m_window.get();
    gtk_window_set_title(window, std::string(settings.title).c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_decorated(window, settings.decorated);
    gtk_window_set_deletable(window, settings.closable);
    gtk_window_set_keep_above(window, settings.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
    gtk_window_set_accept_focus(window, settings.focusable);
    if (settings.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // The window manager and the task bar show it (_NET_WM_ICON); as the
    // default icon it also goes to the program's dialogs.
    if (!options.icon_png.empty()) {
        if (auto icon = decode_png(options.icon_png)) {
            gtk_window_set_default_icon(icon.get());
            gtk_window_set_icon(window, icon.get());
        }
    }
    self->m_always_on_top = settings.always_on_top;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), self.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
    if (settings.visible)
        gtk_widget_show_all(GTK_WIDGET(window));

    self->m_start_url = std::string(settings.url);
    webkit_web_view_load_uri(view, self->m_start_url.c_str());
    return self;
}

} // namespace

Result<std::unique_ptr<Window>> create_web_window(WebWindowOptions options)
{
    auto window = WebWindowGtk::create(std::move(options));
    if (!window)
        return window.error();
    return std::unique_ptr<Window>(std::move(*window));
}

namespace {

class WindowFacilityServicesGtk final : public WindowFacilityServices {
public:
    explicit WindowFacilityServicesGtk(std::unique_ptr<LinuxFacilityServices> services) : m_services(std::move(services)) {}
    PlatformServices& services() override { return m_services->services(); }

private:
    std::unique_ptr<LinuxFacilityServices> m_services;
};

} // namespace

Result<std::unique_ptr<WindowFacilityServices>> create_window_facility_services(Window& window)
{
    auto* gtk = dynamic_cast<WebWindowGtk*>(&window);
    if (!gtk)
        return Error("the window was not made by this platform layer");
    return std::unique_ptr<WindowFacilityServices>(
        std::make_unique<WindowFacilityServicesGtk>(LinuxFacilityServices::create(gtk->gtk_window(), gtk->webkit_view())));
}

} // namespace lumendesk
