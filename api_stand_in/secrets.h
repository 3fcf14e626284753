#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumendesk::api {

// Hexadecimal text of `bytes` bytes from the system's secure random source.
std::string random_hex(size_t bytes);
// `count` decimal digits from the secure random source, without bias.
std::string random_digits(size_t count);
// SHA-256 of the bytes as lower-case hexadecimal text.
std::string sha256_hex(std::string_view bytes);
// Equality that takes the same time wherever the texts differ.
bool equal_in_constant_time(std::string_view a, std::string_view b);

// A salted PBKDF2-HMAC-SHA-256 hash in the self-describing form
// "pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>".
std::string hash_password(std::string_view password);
// Whether the password matches a hash made by hash_password; any other
// stored text (including an empty one) matches nothing.
bool verify_password(std::string_view password, std::string_view stored);

} // namespace lumendesk::api
