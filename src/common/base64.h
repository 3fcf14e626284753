#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumendesk {

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// What a last digit left alone in its group of four (six bits, no whole
// byte) makes of the text.
enum class LoneDigit { Refused, Dropped };

// Accepts padded or unpadded text with any run of "=" at its end, and no
// white space; none for anything that is not Base64.
std::optional<std::string> base64_decode(std::string_view text, LoneDigit lone_digit = LoneDigit::Refused);

} // namespace lumendesk
