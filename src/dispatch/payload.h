#pragma once

#include "common/json_text.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace lumendesk {

// A raw byte payload: the page sent an ArrayBuffer or a typed array instead
// of an object of named arguments.
struct BytesPayload {
    std::vector<std::uint8_t> bytes;
};

// What a command message carries: a JSON value (normally an object whose
// members are the named arguments) or raw bytes.
using Payload = std::variant<Json, BytesPayload>;

} // namespace lumendesk
