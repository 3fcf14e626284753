#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumendesk {

// A secret of `bytes` bytes from OpenSSL's random generator, as lower-case
// hexadecimal digits (two a byte). Throws std::runtime_error when the
// generator cannot give them.
std::string random_secret_hex(size_t bytes);

// Whether `text` begins with `secret`, compared in a time that does not
// depend on where they differ.
bool begins_with_secret(std::string_view text, std::string_view secret);

} // namespace lumendesk
