#pragma once

#include <webkit2/webkit2.h>

namespace lumendesk {

// Records in PickedFiles::shared() the local files the user drops onto the
// view, before the page hears of the drop, so that the host can later copy
// them path to path as it does the file chooser's picks. Only a drop counts:
// the web view fetches a drag's data as soon as the pointer enters it, and
// files merely dragged across the window are not recorded. The view's own
// drag handling is left as it is. Main thread.
void record_file_drops(WebKitWebView* view);

} // namespace lumendesk
