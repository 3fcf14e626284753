#pragma once

#include <webkit2/webkit2.h>

namespace lumendesk {

// Takes over every drag that carries files (its targets include a
// text/uri-list) across the whole view, so the page never hears of it: no
// drag events reach the page and nothing is dropped into a text field. The
// drag is answered as a copy and a drop is taken and noted in the log with
// the number of files. Other drags, and a link dragged out of the page
// itself, are left to the view. Main thread.
void take_file_drops(WebKitWebView* view);

} // namespace lumendesk
