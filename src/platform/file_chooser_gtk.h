#pragma once

#include <webkit2/webkit2.h>

namespace lumendesk {

// Answers the page's file choosers (an <input type="file"> clicked) with the
// system's file chooser, parented to the view's window, and records each
// file the user picks in PickedFiles::shared() before the page sees it, so
// that the host can later copy it path to path. Main thread.
void handle_file_choosers(WebKitWebView* view);

} // namespace lumendesk
