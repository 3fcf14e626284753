#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumendesk {

// A long reply reaches the page as a body of lines, each a JSON text of its
// own, which the page parses one by one as the lines come, so no step of
// the page's thread parses more than a line.
//
// A reply whose value is an array, {"ok":true,"value":[e1,e2,…]}, becomes
//   {"ok":true,"items":N}\n[e1,…,ek]\n[ek+1,…]\n…
// with the N elements in order, grouped into lines of about
// LONG_REPLY_LINE_BYTES (an element longer than that has a line of its own);
// any other reply is one line, the reply itself. Compact JSON holds no line
// break outside its strings' escapes, so a line break always ends a line.
inline constexpr size_t LONG_REPLY_LINE_BYTES = 64 * 1024;

std::string long_reply_body(std::string_view reply_text);

} // namespace lumendesk
