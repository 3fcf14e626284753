#include "navigation/navigation_guard.h"

#include <fmt/format.h>

#include <iostream>

namespace lumendesk {

namespace {

// The opener's errors name the address again ("Failed to open {}: {}"); the
// line below already does, so only the system's reason is kept.
std::string system_reason(const std::string& message, const std::string& url)
{
    const std::string prefix = "Failed to open " + url + ": ";
    return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

bool is_own_origin(const UrlTarget& target, const AppOrigin& origin)
{
    return target.scheme == origin.scheme && target.host == origin.host;
}

// The address is on `origin` exactly: the origin's text, then the end or a
// path, query or fragment (so a port, a longer host or user information
// after it does not count).
bool is_on_origin(std::string_view url, std::string_view origin)
{
    if (origin.empty() || url.size() < origin.size())
        return false;
    for (std::size_t i = 0; i < origin.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(url[i]) != lower(origin[i]))
            return false;
    }
    return url.size() == origin.size() || std::string_view("/?#").find(url[origin.size()]) != std::string_view::npos;
}

bool stays_at_top_level(const UrlTarget& target, const NavigationGuardContext& context)
{
    return is_own_origin(target, context.origin) || is_on_origin(target.text, context.development_origin);
}

void report(const std::function<void(const std::string&)>& print, const std::string& line)
{
    if (print)
        print(line);
    else
        std::cerr << line << std::endl;
}

} // namespace

bool navigation_guard(std::string_view url, const NavigationGuardContext& context, NavigationLevel level)
{
    const UrlTarget target = parse_url_target(url);
    if (level == NavigationLevel::TopLevel) {
        if (stays_at_top_level(target, context))
            return true;
        // Loopback pages may show inside frames (the live preview), never in
        // place of the application; other schemes have no outside handler
        // we would want to start.
        if (target.scheme != "http" && target.scheme != "https" && target.scheme != "mailto") {
            report(context.print_stderr, fmt::format("[NavigationGuard] Kept the window on the application's page instead of {}", target.text));
            return false;
        }
    } else if (!is_external_url(target, context.origin)) {
        return true;
    }

    context.opener.open_uri(target.text, [text = target.text, print = context.print_stderr](VoidResult opened) {
        if (opened)
            return;
        const std::string line = fmt::format("[NavigationGuard] Failed to open external URL {}: {}", text, system_reason(opened.error().message(), text));
        report(print, line);
    });
    return false;
}

} // namespace lumendesk
