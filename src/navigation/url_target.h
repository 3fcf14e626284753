#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumendesk {

// The parts of an address that navigation decisions look at.
struct UrlTarget {
    std::string scheme;              // lower case; empty when the text has none
    std::optional<std::string> host; // lower case; IPv6 keeps its brackets; none without an authority
    std::string text;                // the whole address as given
};

// Splits an address the way a browser reads it for these two parts: spaces
// and control characters around it and tabs or line breaks inside it are
// dropped, user information before the last "@" is not the host, and for
// web addresses a backslash ends the authority like a slash. It never fails;
// what it cannot read gives an empty scheme or no host.
UrlTarget parse_url_target(std::string_view url);

} // namespace lumendesk
