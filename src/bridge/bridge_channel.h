#pragma once

#include <string_view>

namespace lumendesk {

// The message channel between the page and the native side: a handler with
// replies registered in an isolated script world, so only the relay script
// (injected into the top frame of our own pages) can post to it.
inline constexpr std::string_view BRIDGE_HANDLER_NAME = "lumendeskIpc";
inline constexpr std::string_view BRIDGE_WORLD_NAME = "lumendesk-bridge";

// Names of the two global scripts compiled in beside the assets.
inline constexpr std::string_view BRIDGE_PAGE_SCRIPT = "ipc-page";   // page world: window.__LUMENDESK_IPC__
inline constexpr std::string_view BRIDGE_RELAY_SCRIPT = "ipc-relay"; // bridge world: relays to the handler

} // namespace lumendesk
