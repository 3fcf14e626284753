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

} // namespace

bool navigation_guard(std::string_view url, const NavigationGuardContext& context)
{
    const UrlTarget target = parse_url_target(url);
    if (!is_external_url(target, context.origin))
        return true;

    context.opener.open_uri(target.text, [text = target.text, print = context.print_stderr](VoidResult opened) {
        if (opened)
            return;
        const std::string line = fmt::format("[NavigationGuard] Failed to open external URL {}: {}", text, system_reason(opened.error().message(), text));
        if (print)
            print(line);
        else
            std::cerr << line << std::endl;
    });
    return false;
}

} // namespace lumendesk
