#pragma once

#include <string_view>

namespace lumendesk {

// The application's own pages are served from memory under this scheme and
// host; the page's origin is "lumendesk://localhost".
inline constexpr std::string_view OWN_SCHEME = "lumendesk";
inline constexpr std::string_view OWN_HOST = "localhost";
inline constexpr std::string_view OWN_ORIGIN = "lumendesk://localhost";
inline constexpr std::string_view OWN_START_URL = "lumendesk://localhost/";

// True when the address is a page of our own origin: exactly the scheme and
// host above, no user, no port. A blob: or data: document created by our
// page, a loopback server or a look-alike host is not.
bool is_own_page(std::string_view url);

} // namespace lumendesk
