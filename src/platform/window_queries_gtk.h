#pragma once

#include "facilities/window_queries.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace lumendesk {

// Answers the window queries from the GTK window; the developer-tools toggle
// works only when the web view's settings enable developer extras. Both
// objects may go away first (the answers then say so).
std::unique_ptr<WindowQueries> make_gtk_window_queries(GtkWindow* window, WebKitWebView* view);

} // namespace lumendesk
