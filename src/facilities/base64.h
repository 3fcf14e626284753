#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumendesk {

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// Accepts padded or unpadded text; none for anything that is not Base64.
std::optional<std::string> base64_decode(std::string_view text);

} // namespace lumendesk
