#pragma once

#include "platform/web_window.h"

#include <webkit2/webkit2.h>

namespace lumendesk {

// Serves one streamed request of the own scheme: gathers the request's body
// (when its header `body_header` is "1") without blocking the main loop,
// hands the request to `serve_streamed`, and finishes the scheme request with its
// answer on the main thread, exactly once (an answer that never comes
// finishes it with an error). Main thread.
void serve_streamed_request(WebKitURISchemeRequest* request, SchemeRequest pending, const OwnScheme& scheme);

} // namespace lumendesk
