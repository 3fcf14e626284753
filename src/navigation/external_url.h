#pragma once

#include "navigation/url_target.h"

#include <string_view>

namespace lumendesk {

// Where the desktop layer serves the application's own pages
// (scheme "lumendesk", host "localhost" in this program).
struct AppOrigin {
    std::string_view scheme;
    std::string_view host;
};

// True for addresses that must leave the application: web pages on hosts
// other than our own and the loopback ones, and mail addresses. The port
// plays no part; host names compare exactly, so "localhost" with anything
// added before or after it is another host. A loopback IPv4 host is a
// literal dotted address, never a name such as "127.example".
bool is_external_url(const UrlTarget& target, const AppOrigin& origin);

} // namespace lumendesk
