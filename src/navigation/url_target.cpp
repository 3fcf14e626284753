/*
 * Splits an address into a lower-case scheme and host by working from left to right, shortening a
 * view over a cleaned copy as each part is recognised. Text without a valid scheme returns early
 * with neither part, and a scheme not followed by two slashes returns without a host. The original
 * text is stored unchanged in every case.
 */
#include "navigation/url_target.h"

#include "common/text_case.h"

#include <algorithm>

namespace lumendesk {

namespace {

bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_scheme_char(char c)
{
    return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Leading and trailing C0 controls and spaces go, and every tab and line
// break inside, as browsers do before parsing.
std::string cleaned(std::string_view url)
{
    // The cast keeps UTF-8 bytes, negative where char is signed, from counting as controls.
    auto is_edge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!url.empty() && is_edge(url.front()))
        url.remove_prefix(1);
    while (!url.empty() && is_edge(url.back()))
        url.remove_suffix(1);
    std::string result;
    result.reserve(url.size());
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r')
            result.push_back(c);
    }
    return result;
}

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" || scheme == "file";
}

} // namespace

UrlTarget parse_url_target(std::string_view url)
{
    UrlTarget target;
    target.text = std::string(url);
    const std::string clean = cleaned(url);
    std::string_view rest = clean;

    const auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(rest.front())
        || !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char))
        return target;
    target.scheme = ascii_lower(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);

    const bool special = is_special_scheme(target.scheme);
    // Only special schemes take a backslash as a slash: "https:\\host\x" has the host "host".
    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    if (rest.size() < 2 || !is_slash(rest[0]) || !is_slash(rest[1]))
        return target;
    rest.remove_prefix(2);

    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#')
        ++end;
    std::string_view authority = rest.substr(0, end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view host = authority;
    // Colons inside brackets belong to the address: "[::1]:8080" becomes "[::1]", while
    // "localhost:1420" becomes "localhost".
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        host = close == std::string_view::npos ? host : host.substr(0, close + 1);
    } else if (const auto port = host.find(':'); port != std::string_view::npos) {
        host = host.substr(0, port);
    }
    target.host = ascii_lower(host);
    return target;
}

} // namespace lumendesk
