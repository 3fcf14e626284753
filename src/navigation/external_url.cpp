/*
 * Decides whether an address belongs outside the application. is_external_url settles it by scheme
 * first and, for http and https, by host; the helpers recognise loopback literals and the
 * application's own host. Hosts are compared as given, without folding case.
 */
#include "navigation/external_url.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace lumendesk {

namespace {

// Four decimal numbers of at most three digits, each up to 255. Other forms
// browsers accept (hex, octal, fewer parts) arrive here already normalised by
// the web view; anything else counts as a name, so it is at worst opened
// outside.
bool is_loopback_ipv4(std::string_view host)
{
    int parts = 0;
    int first = -1;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty part refuses "127..1" and a trailing dot. The three-digit limit keeps value at
        // 999 or below, so it cannot overflow.
        if (part.empty() || part.size() > 3)
            return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return false;
        if (first < 0)
            first = value;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts == 4 && first == 127;
}

bool is_loopback_ipv6(std::string_view host)
{
    if (host.size() < 3 || host.front() != '[' || host.back() != ']')
        return false;
    const std::string inner(host.substr(1, host.size() - 2));
    in6_addr address {};
    if (inet_pton(AF_INET6, inner.c_str(), &address) != 1)
        return false;
    // Comparing the binary address accepts other spellings too: "[0:0:0:0:0:0:0:1]" equals
    // "[::1]".
    return std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
}

bool is_own_host(std::string_view host, std::string_view own_host)
{
    if (own_host.empty())
        return false;
    if (host == own_host)
        return true;
    // The suffix must follow a dot: for the own host "app.test", "x.app.test" matches and
    // "myapp.test" does not.
    return host.size() > own_host.size() && host.ends_with(own_host) && host[host.size() - own_host.size() - 1] == '.';
}

} // namespace

bool is_external_url(const UrlTarget& target, const AppOrigin& origin)
{
    const std::string_view scheme = target.scheme;
    if (scheme == "file" || scheme == origin.scheme)
        return false;
    if (scheme == "mailto")
        return true;
    // False here means only that the address is not external: navigation_guard still refuses such
    // schemes at top level, but lets them load in frames.
    if (scheme != "http" && scheme != "https")
        return false;
    if (!target.host || target.host->empty())
        return true;
    const std::string_view host = *target.host;
    if (host == "localhost" || is_loopback_ipv4(host) || is_loopback_ipv6(host) || is_own_host(host, origin.host))
        return false;
    return true;
}

} // namespace lumendesk
