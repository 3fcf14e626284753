// Baseline for the desktop benchmarks: the least a WebKitGTK program needs to
// show the embedded bundle from a custom scheme, plus an echoing reply
// handler. LUMENDESK_AUTOMATION=1 lets WebKitWebDriver drive it.
#include "web_bundle/embedded_assets.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

// Global because the scheme is registered without user data, so serve has no other way to reach
// the assets.
lumendesk::AssetStore s_store = lumendesk::embedded_asset_store();
WebKitWebView* s_view = nullptr;

// Answers each request of the custom scheme from the embedded store, by path alone; the host part
// is not looked at. A path that resolves to no entry gets an empty text/plain body with status
// 404.
void serve(WebKitURISchemeRequest* request, gpointer)
{
    auto resolved = s_store.resolve(webkit_uri_scheme_request_get_path(request));
    auto* body = new std::string(resolved.entry ? s_store.read(*resolved.entry).value_or("") : "");
    // The GBytes borrows the string's buffer instead of copying it, so the string lives on the
    // heap and is deleted when the last reference to the bytes goes, which may be after this
    // function returns.
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    const std::string type = resolved.entry ? std::string(resolved.entry->content_type) : "text/plain";
    webkit_uri_scheme_response_set_status(response, resolved.entry ? 200 : 404, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // The response takes over the headers, which is why they are not released below with the other
    // objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Hands the page's value straight back, so a round trip costs only the bridge itself. TRUE tells
// WebKit that the message has been answered.
gboolean echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

// Gives the driver the one existing view instead of opening another; main sets it before the main
// loop runs.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer)
{
    return s_view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer)
{
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    const char* automation_variable = std::getenv("LUMENDESK_AUTOMATION");
    const bool automation = automation_variable && std::string(automation_variable) == "1";

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "lumendesk", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Pages of a custom scheme are not treated as a secure context by default, and cross-origin
    // requests to it need the second registration.
    webkit_security_manager_register_uri_scheme_as_secure(security, "lumendesk");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lumendesk");
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), nullptr);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The detail after "::" must equal the handler name registered next; connecting first means no
    // message can arrive unheard.
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(echo), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);

    // The context, the content manager and the automation flag can only be given at construction,
    // so they are set up before this point.
    s_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
        "is-controlled-by-automation", automation, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(s_view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // A page or driver closing the view destroys the window, whose "destroy" signal then ends the
    // main loop. The unary plus turns the lambda into a plain function pointer, which G_CALLBACK
    // can cast.
    g_signal_connect(s_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }), window);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(s_view, "lumendesk://localhost/");
    gtk_main();
    return 0;
}
