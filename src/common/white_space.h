#pragma once

#include <string_view>

namespace lumendesk {

// Removes leading and trailing characters of the Unicode White_Space
// property (ASCII white space, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000) from UTF-8 text. A byte-order mark
// is not white space.
std::string_view trim_white_space(std::string_view text);

} // namespace lumendesk
