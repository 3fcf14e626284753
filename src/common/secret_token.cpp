/*
 * Makes random secrets as hexadecimal text and checks whether a text starts with a given secret.
 */
#include "common/secret_token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace lumendesk {

std::string random_secret_hex(size_t bytes)
{
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        throw std::runtime_error("the random generator gives no secret");
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes * 2);
    for (unsigned char byte : random) {
        // High half first: the byte 0x3f becomes "3f".
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 0x0f];
    }
    return hex;
}

bool begins_with_secret(std::string_view text, std::string_view secret)
{
    // The length is tested first, because CRYPTO_memcmp reads secret.size() bytes from both sides.
    return text.size() >= secret.size() && CRYPTO_memcmp(text.data(), secret.data(), secret.size()) == 0;
}

} // namespace lumendesk
