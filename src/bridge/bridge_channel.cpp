#include "bridge/bridge_channel.h"

#include <stdexcept>

namespace lumendesk {

namespace {

// The string the page script holds in place of the token (ipc_page.js).
constexpr std::string_view TOKEN_PLACEHOLDER = "@BRIDGE_TOKEN@";

} // namespace

std::string bridge_page_script(std::string_view script, std::string_view token)
{
    const size_t at = script.find(TOKEN_PLACEHOLDER);
    if (at == std::string_view::npos)
        throw std::logic_error("the page script has no place for the bridge token");
    std::string made(script);
    made.replace(at, TOKEN_PLACEHOLDER.size(), token);
    return made;
}

} // namespace lumendesk
