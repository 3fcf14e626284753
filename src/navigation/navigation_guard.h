#pragma once

#include "navigation/external_url.h"
#include "platform/link_opener.h"

#include <functional>
#include <string>
#include <string_view>

namespace lumendesk {

struct NavigationGuardContext {
    AppOrigin origin;
    LinkOpener& opener;
    // Where the failure line goes; empty: standard error.
    std::function<void(const std::string&)> print_stderr;
};

// Decides one navigation (or new-window request) of a web view: true lets it
// go ahead. An external address is handed to the system's default handler and
// stopped, so the page stays where it is, whether or not the handler starts.
bool navigation_guard(std::string_view url, const NavigationGuardContext& context);

} // namespace lumendesk
