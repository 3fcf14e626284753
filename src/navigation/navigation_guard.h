#pragma once

#include "host/link_opener.h"
#include "navigation/external_url.h"

#include <functional>
#include <string>
#include <string_view>

namespace lumendesk {

struct NavigationGuardContext {
    AppOrigin origin;
    LinkOpener& opener;
    // Where the failure line goes; empty: standard error.
    std::function<void(const std::string&)> print_stderr;
    // In a development build the window may also show the web interface's
    // development server, "http://localhost:1420" (scheme, host and port, no
    // path); empty otherwise.
    std::string_view development_origin = {};
};

// What a navigation replaces: a frame inside the page (or, before WebKit
// knows where the address will land, any document), or the window's own
// top-level document.
enum class NavigationLevel { Frame, TopLevel };

// Decides one navigation (or new-window request) of a web view: true lets it
// go ahead. An external address is handed to the system's default handler and
// stopped, so the page stays where it is, whether or not the handler starts.
// The top level never leaves the application's own origin: any other web or
// mail address (loopback ones included) is handed over the same way, and any
// other scheme is stopped.
bool navigation_guard(std::string_view url, const NavigationGuardContext& context, NavigationLevel level = NavigationLevel::Frame);

} // namespace lumendesk
