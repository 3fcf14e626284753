#include "platform/file_drop_gtk.h"

#include "facilities/picked_files.h"
#include "logging/log.h"
#include "platform/gobject_ptr_gtk.h"
#include "platform/uri_list_linux.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace lumendesk {

namespace {

// The files of the drag now over the view, kept from its data until it is
// dropped or another drag comes. The context is held so that its address
// cannot come back as another drag's.
struct DragFiles {
    GObjectPtr<GdkDragContext> context;
    std::vector<std::string> files;
};

// The web view asks for a drag's data when the pointer first enters it and
// answers the drop from that same data, so the list received here is the
// one the page gets. The view connects its own drag handlers after the
// ordinary ones, so ours run first; they report nothing handled and leave
// the emission to the view.
void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer user_data)
{
    auto* state = static_cast<DragFiles*>(user_data);
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list"))
        return;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    state->context = retain_gobject(context);
    state->files = bytes && length > 0
        ? local_files_in_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)))
        : std::vector<std::string>();
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer user_data)
{
    auto* state = static_cast<DragFiles*>(user_data);
    if (!state->context || state->context.get() != context)
        return FALSE;
    for (const std::string& file : state->files) {
        if (!PickedFiles::shared().record(file))
            write_log_event(LogLevel::Warn, "DesktopWindow", "file_drop.not_recorded",
                "A dropped file is no longer a regular file and can only be read by the page", Json::object());
    }
    state->context.reset();
    state->files.clear();
    return FALSE;
}

} // namespace

void record_file_drops(WebKitWebView* view)
{
    auto* state = new DragFiles();
    g_object_set_data_full(G_OBJECT(view), "lumendesk-file-drop", state, [](gpointer data) { delete static_cast<DragFiles*>(data); });
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), state);
}

} // namespace lumendesk
