/*
 * Decides whether an address may load in stages: own pages first, then the scheme, then the host
 * for http and https. Scheme and host are lower-cased before they are compared. An address that
 * matches no stage is refused.
 */
#include "startup/default_navigation.h"

#include "common/text_case.h"
#include "web_origin/own_origin.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace lumendesk {

namespace {

// The host of an http(s) address: after "//" and any "user@", up to the port,
// path, query or fragment; IPv6 addresses keep their brackets.
std::string host_of(std::string_view rest)
{
    if (!rest.starts_with("//"))
        return {};
    rest.remove_prefix(2);
    // Cut before looking for "@": in //example.org/@localhost the "@" belongs to the path and must
    // not make localhost the host.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    // The colons inside the brackets are not a port: [::1]:8080 gives [::1]. Without a closing
    // bracket, npos + 1 wraps to 0 and the host is empty.
    if (rest.starts_with('['))
        return ascii_lower(rest.substr(0, rest.find(']') + 1));
    return ascii_lower(rest.substr(0, rest.find(':')));
}

bool is_loopback_ipv4(std::string_view host)
{
    if (!host.starts_with("127."))
        return false;
    int parts = 0;
    std::size_t start = 0;
    // The <= lets a trailing dot yield one last empty part, so "127.0.0.1." is refused.
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string_view::npos)
            end = host.size();
        std::string_view part = host.substr(start, end - start);
        // The length and digit checks come first so that std::stoi cannot throw.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })
            || std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

} // namespace

bool allow_navigation_by_default(std::string_view url)
{
    if (is_own_page(url))
        return true;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string scheme = ascii_lower(url.substr(0, colon));
    if (scheme == "about" || scheme == "blob" || scheme == "data")
        return true;
    if (scheme != "http" && scheme != "https")
        return false;
    const std::string host = host_of(url.substr(colon + 1));
    return host == "localhost" || host == "[::1]" || is_loopback_ipv4(host);
}

} // namespace lumendesk
