#include "navigation/navigation_guard.h"

#include <fmt/format.h>

#include <iostream>

namespace lumendesk {

bool navigation_guard(std::string_view url, const NavigationGuardContext& context)
{
    const UrlTarget target = parse_url_target(url);
    if (!is_external_url(target, context.origin))
        return true;

    if (auto opened = context.opener.open_url(target.text); !opened) {
        const std::string line = fmt::format("[NavigationGuard] Failed to open external URL {}: {}", target.text, opened.error().message());
        if (context.print_stderr)
            context.print_stderr(line);
        else
            std::cerr << line << std::endl;
    }
    return false;
}

} // namespace lumendesk
