#include "platform/web_window.h"

#include "platform/facility_services_linux.h"

#include "bridge/bridge_channel.h"
#include "bridge/invoke_message.h"
#include "bridge/own_origin.h"
#include "bridge/settle_once.h"
#include "common/paths.h"
#include "platform/gobject_ptr_gtk.h"
#include "platform/main_thread_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <string>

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

private:
    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
};

// Hands a channel from whichever thread answers to the main thread: the first
// answer takes the channel; a slot dropped unanswered rejects the call there.
class ReplySlot {
public:
    explicit ReplySlot(ReplyChannel* channel) : m_channel(channel) {}
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;
    ~ReplySlot()
    {
        if (ReplyChannel* channel = take())
            deliver(channel, invoke_reply_text(Error(NO_ANSWER_TEXT)));
    }

    ReplyChannel* take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_channel, nullptr);
    }

    static void deliver(ReplyChannel* channel, std::string text)
    {
        if (is_toolkit_thread()) {
            channel->send(text);
            delete channel;
            return;
        }
        post_to_main_context([channel, text = std::move(text)] {
            channel->send(text);
            delete channel;
        });
    }

private:
    std::mutex m_mutex;
    ReplyChannel* m_channel;
};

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

    NavigationDecision decide(const std::string& url, NavigationKind kind) const
    {
        return m_navigation_handler ? m_navigation_handler(url, kind) : NavigationDecision::Allow;
    }

    WebKitWebView* view() const { return m_view.get(); }

private:
    GObjectPtr<WebKitWebView> m_view;
    NavigationHandler m_navigation_handler;
};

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

private:
    WebWindowGtk() = default;

    bool close_requested()
    {
        return m_close_handler && m_close_handler() == CloseDecision::KeepOpen;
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
        if (g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)) {
            if (const char* uri_host = g_uri_get_host(uri))
                host = uri_host;
            path = g_uri_get_path(uri);
        }
        AssetResponse response = m_serve_asset(host, path);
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

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* self = static_cast<WebWindowGtk*>(data);
        auto slot = std::make_shared<ReplySlot>(new ReplyChannel(reply, jsc_value_get_context(value)));
        InvokeReply answer = [slot](Result<OrderedJson> result) {
            if (ReplyChannel* channel = slot->take())
                ReplySlot::deliver(channel, invoke_reply_text(result));
        };
        if (!jsc_value_is_string(value)) {
            answer(Error(INVALID_MESSAGE_TEXT));
            return TRUE;
        }
        g_autofree char* text = jsc_value_to_string(value);
        const InvokeContext context { self->m_label, self->m_web_view->uri() };
        self->m_on_message(text, context, std::move(answer));
        return TRUE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        auto* self = static_cast<WebWindowGtk*>(data);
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
        const AppManifest& manifest = app_manifest();
        SemanticVersion version;
        parse_semantic_version(manifest.version_text, version);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(manifest.product_name).c_str());
        webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
            static_cast<guint64>(version.patch));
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
    AssetHandler m_serve_asset;
    BridgeMessageHandler m_on_message;
    std::function<void()> m_on_destroyed;
    std::function<CloseDecision()> m_close_handler;
    Automation m_automation = Automation::Off;
    bool m_always_on_top = false;
    bool m_destroyed = false;
};

Result<std::unique_ptr<WebWindowGtk>> WebWindowGtk::create(WebWindowOptions options)
{
    std::unique_ptr<WebWindowGtk> self(new WebWindowGtk());
    self->m_label = std::string(options.settings.label);
    self->m_serve_asset = std::move(options.serve_asset);
    self->m_on_message = std::move(options.on_message);
    self->m_on_destroyed = std::move(options.on_destroyed);
    self->m_automation = options.automation;

    std::error_code ec;
    fs::create_directories(options.data_dir, ec);
    fs::create_directories(options.cache_dir, ec);
    auto data_manager = adopt_gobject(webkit_website_data_manager_new(
        "base-data-directory", options.data_dir.c_str(), "base-cache-directory", options.cache_dir.c_str(), nullptr));
    self->m_context = adopt_gobject(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    WebKitWebContext* context = self->m_context.get();

    const std::string scheme(OWN_SCHEME);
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
    const std::string handler(BRIDGE_HANDLER_NAME);
    const std::string world(BRIDGE_WORLD_NAME);
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(user_content, signal.c_str(), G_CALLBACK(on_script_message), self.get());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(user_content, handler.c_str(), world.c_str()))
        return Error("cannot register the message handler " + handler);
    for (auto [script, script_world] : { std::pair { &options.page_script, static_cast<const char*>(nullptr) },
             std::pair { &options.relay_script, world.c_str() } }) {
        const std::string own_pages = std::string(OWN_START_URL) + "*";
        const char* const allow_list[] = { own_pages.c_str(), nullptr };
        const std::string source(script->source);
        WebKitUserScript* made = script_world
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, script_world, allow_list, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                  allow_list, nullptr);
        webkit_user_content_manager_add_script(user_content, made);
        webkit_user_script_unref(made);
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", context,
        "user-content-manager", user_content,
        "is-controlled-by-automation", options.automation == Automation::On,
        nullptr));
    self->m_web_view = std::make_unique<WebViewGtk>(view); // the window's container takes the floating reference below
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
    g_signal_connect(view, "create", G_CALLBACK(on_create), self.get());
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), self.get());

    const WindowSettings& settings = options.settings;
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
    self->m_always_on_top = settings.always_on_top;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), self.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
    if (settings.visible)
        gtk_widget_show_all(GTK_WIDGET(window));

    webkit_web_view_load_uri(view, std::string(settings.url).c_str());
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
