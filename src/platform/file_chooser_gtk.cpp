/*
 * Answers a web page's file request with a native GTK chooser without blocking the main loop.
 * on_run_file_chooser sets the chooser up from the request and returns while it is open;
 * on_response later passes the chosen paths to WebKit or cancels, then releases everything.
 * PendingChoice carries the two objects between these calls and holds one reference to each.
 */
#include "platform/file_chooser_gtk.h"

#include "facilities/picked_files.h"
#include "logging/log.h"
#include "platform/dialog_service_gtk.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace lumendesk {

namespace {

// One open chooser and the page's request it answers.
struct PendingChoice {
    WebKitFileChooserRequest* request;
    GtkFileChooserNative* chooser;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto* pending = static_cast<PendingChoice*>(data);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT)
        paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    // Any response but accept leaves the list empty; the request must still be cancelled then, or
    // the page would wait for an answer.
    if (paths.empty()) {
        webkit_file_chooser_request_cancel(pending->request);
    } else {
        std::vector<const char*> list;
        for (const std::string& path : paths) {
            // Recorded before the page hears of the pick; a file that cannot
            // be recorded still goes to the page, which then reads its bytes.
            if (!PickedFiles::shared().record(path))
                write_log_event(LogLevel::Warn, "DesktopWindow", "file_chooser.not_recorded",
                    "A picked file is not a regular file and can only be read by the page", Json::object());
            list.push_back(path.c_str());
        }
        // WebKit expects a null-terminated array. Its entries borrow from the strings in paths,
        // which must stay unchanged until the call returns.
        list.push_back(nullptr);
        webkit_file_chooser_request_select_files(pending->request, list.data());
    }
    g_object_unref(pending->request);
    g_object_unref(pending->chooser);
    delete pending;
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer)
{
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // gtk_widget_get_toplevel returns the topmost widget even when that is not a window, hence
    // both checks; without a window the chooser opens with no parent.
    GtkWindow* parent = gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        multiple ? "选择文件" : "选择一个文件", parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    // on_response hands WebKit file system paths, so places without a local path are kept out of
    // the choice.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
        if (!gtk_file_filter_get_name(filter))
            gtk_file_filter_set_name(filter, "支持的文件");
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    if (const char* const* selected = webkit_file_chooser_request_get_selected_files(request); selected && selected[0])
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), selected[0]);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // This handler returns before the user answers, so the request needs a reference of its own to
    // last until on_response.
    auto* pending = new PendingChoice { WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), chooser };
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    // TRUE tells WebKit that the request is handled here, so its default chooser does not open as
    // well.
    return TRUE;
}

} // namespace

void handle_file_choosers(WebKitWebView* view)
{
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

} // namespace lumendesk
