#pragma once

#include <httplib.h>

#include <string>
#include <string_view>
#include <vector>

namespace lumendesk::api {

class RequestJournal;

// Whether a Host header names this machine's loopback interface
// ("localhost", "127.x.x.x" or "[::1]", with or without a port). Any other
// name may be a DNS-rebinding attack from a web page.
bool is_loopback_host(std::string_view host);

// The program's own page origin, plus any that LUMENDESK_API_EXTRA_ORIGINS
// adds; the web development server's origins only in a development run
// (NODE_ENV=development), since any local program can serve on that port.
bool is_allowed_origin(std::string_view origin, const std::vector<std::string>& extra, bool development);

enum class OriginPolicy {
    Check,  // the API: only the allowed origins may call it
    Ignore, // a preview site: its own pages load their files with an Origin
};

struct GuardOptions {
    std::string tag;                      // console prefix, e.g. "[API]"
    OriginPolicy origins = OriginPolicy::Check;
    std::vector<std::string> extra_origins;
    bool development_origins = false;     // admit the development server's origins
    RequestJournal* journal = nullptr;    // none for preview sites
};

// Refuses foreign Host names and origins, answers CORS preflights, adds the
// CORS headers for allowed origins, gives bodiless error replies a JSON body
// and prints one line per request.
void install_request_guard(httplib::Server& server, GuardOptions options);

} // namespace lumendesk::api
