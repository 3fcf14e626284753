#include "platform/file_drop_gtk.h"

#include "logging/log.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

namespace lumendesk {

namespace {

// Marks a drag whose drop we have taken, until its data comes.
constexpr const char* DROP_TAKEN = "lumendesk-file-drop-taken";

GdkAtom uri_list_target()
{
    return gdk_atom_intern_static_string("text/uri-list");
}

// Decided by what the drag offers, before any of its data is fetched, so
// the same answer holds from its first motion to its drop. A drag the view
// started itself (a link or an image of the page) stays the page's.
bool is_ours(GtkWidget* view, GdkDragContext* context)
{
    if (gtk_drag_get_source_widget(context) == view)
        return false;
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target())
            return true;
    }
    return false;
}

// The view connects its own drag handlers after the ordinary ones, so these
// run first; a TRUE answer ends the emission before the view's handler.
gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer)
{
    if (!is_ours(view, context))
        return FALSE;
    const GdkDragAction action = (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY)
        ? GDK_ACTION_COPY
        : gdk_drag_context_get_suggested_action(context);
    gdk_drag_status(context, action, time);
    return TRUE;
}

void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer)
{
    if (is_ours(view, context))
        g_signal_stop_emission_by_name(view, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer)
{
    if (!is_ours(view, context))
        return FALSE;
    g_object_set_data(G_OBJECT(context), DROP_TAKEN, GINT_TO_POINTER(1));
    gtk_drag_get_data(view, context, uri_list_target(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, gpointer)
{
    if (!is_ours(view, context))
        return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    if (!g_object_get_data(G_OBJECT(context), DROP_TAKEN))
        return;
    g_object_set_data(G_OBJECT(context), DROP_TAKEN, nullptr);
    // Only the number goes to the log: the paths are the user's.
    gchar** uris = gtk_selection_data_get_length(data) >= 0 ? gtk_selection_data_get_uris(data) : nullptr;
    if (!uris) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        write_log_event(LogLevel::Warn, "DesktopWindow", "window.file_drop_failed",
            "Files were dropped onto the window, but their list could not be read");
        return;
    }
    const guint files = g_strv_length(uris);
    g_strfreev(uris);
    gtk_drag_finish(context, TRUE, FALSE, time);
    write_log_event(LogLevel::Info, "DesktopWindow", "window.file_drop",
        fmt::format("Files dropped onto the window: {}", files), Json { { "files", files } });
}

} // namespace

void take_file_drops(WebKitWebView* view)
{
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

} // namespace lumendesk
