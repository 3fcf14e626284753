#pragma once

#include "platform/web_window.h"

#include <webkit2/webkit2.h>

namespace lumendesk {

// Serves one scheme request of the page's byte path: gathers the request's
// body without blocking the main loop, hands the request to `handler`, and
// finishes the scheme request with its answer on the main thread, exactly
// once (an answer that never comes finishes it with an error). Main thread.
void serve_file_bytes_request(WebKitURISchemeRequest* request, FileBytesRequest pending, FileBytesHandler handler);

} // namespace lumendesk
