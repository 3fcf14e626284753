#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

namespace lumendesk {

using Json = nlohmann::json;               // keys in alphabetical order
using OrderedJson = nlohmann::ordered_json; // keys in insertion (declared) order

// Compact JSON text (no whitespace between tokens), UTF-8 written as it is.
// Never throws: invalid UTF-8 inside strings becomes U+FFFD.
std::string json_compact(const Json& value);
std::string json_compact(const OrderedJson& value);
// The text of json_pretty for a value whose json_compact text is
// `compact`, made from that text alone.
std::string pretty_json_text(std::string_view compact);
// Pretty JSON with two-space indentation and no final line feed.
std::string json_pretty(const Json& value);
std::string json_pretty(const OrderedJson& value);

// Appends the text json_compact writes for the string `text`, quotes
// included, without making a value of it first.
void append_compact_string(std::string& out, std::string_view text);
// Appends the text json_compact writes for `value`, without making a text
// of it first.
void append_compact_json(std::string& out, const Json& value);

// The position of the first '"', '\\' or control character below 0x20 from
// `at` on, or the size: where the bytes a JSON string holds as they are end.
size_t plain_json_string_end(std::string_view text, size_t at);

// Appends `text`, which must be valid UTF-8, as a JSON string: quotes,
// backslashes and control characters escaped as json_compact escapes them,
// everything else as it is. For text and for byte buffers alike.
void append_quoted_json(std::string& out, std::string_view text);
void append_quoted_json(std::vector<std::uint8_t>& out, std::string_view text);

} // namespace lumendesk
