#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumendesk {

// The message channel between the page and the native side: a handler with
// replies in the page's own script world. Any frame of the window can post
// to it, so every message begins with a secret made at each start, which
// only the page script (injected into the top frame of our own pages) holds;
// the window refuses a message without it before reading anything else.
inline constexpr std::string_view BRIDGE_HANDLER_NAME = "lumendeskIpc";
inline constexpr size_t BRIDGE_TOKEN_BYTES = 16;
// The error a message without the token is refused with.
inline constexpr std::string_view BRIDGE_REFUSAL = "The message did not come from the application's page";

// The name of the global script compiled in beside the assets: the page
// world's window.__LUMENDESK_IPC__.
inline constexpr std::string_view BRIDGE_PAGE_SCRIPT = "ipc-page";

// The page script with `token` in place of its placeholder. Throws
// std::logic_error when the script has no placeholder.
std::string bridge_page_script(std::string_view script, std::string_view token);

} // namespace lumendesk
