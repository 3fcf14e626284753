#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "dispatch/payload.h"

#include <string>
#include <string_view>

namespace lumendesk {

inline constexpr const char* INVALID_MESSAGE_TEXT = "Invalid IPC message";
// How deep the arguments of one call may nest (an object or array directly
// in "args" is level 2).
inline constexpr int MAX_ARGUMENT_DEPTH = 512;

// One call as the page script sends it: {"cmd": name, "args": value} or
// {"cmd": name, "bytes": base64}.
struct InvokeMessage {
    std::string command;
    Payload payload;
};

// A message whose arguments nest deeper than MAX_ARGUMENT_DEPTH is refused
// with nested_too_deeply_text(command).
Result<InvokeMessage> parse_invoke_message(std::string_view text);
std::string nested_too_deeply_text(std::string_view command);

// The reply text the page script reads: {"ok":true,"value":…} or
// {"ok":false,"error":"text"}.
std::string invoke_reply_text(const Result<OrderedJson>& result);

} // namespace lumendesk
