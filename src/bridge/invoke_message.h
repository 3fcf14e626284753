#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "dispatch/payload.h"

#include <string>
#include <string_view>

namespace lumendesk {

inline constexpr const char* INVALID_MESSAGE_TEXT = "Invalid IPC message";

// One call as the page script sends it: {"cmd": name, "args": value} or
// {"cmd": name, "bytes": base64}.
struct InvokeMessage {
    std::string command;
    Payload payload;
};

Result<InvokeMessage> parse_invoke_message(std::string_view text);

// The reply text the page script reads: {"ok":true,"value":…} or
// {"ok":false,"error":"text"}.
std::string invoke_reply_text(const Result<OrderedJson>& result);

} // namespace lumendesk
