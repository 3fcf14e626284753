#include "common/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace lumendesk {

namespace {

// By the byte, whatever the locale.
bool is_base64_digit(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// OpenSSL counts in int: longer texts go through in pieces of whole groups.
constexpr size_t BYTES_A_PIECE = size_t(3) << 20;
constexpr size_t DIGITS_A_PIECE = BYTES_A_PIECE / 3 * 4;

// Digits alone, no padding, never a lone last one.
std::optional<std::string> base64_decode_digits(std::string_view digits)
{
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return is_base64_digit(c); }))
        return std::nullopt;
    // The decoder takes whole groups of four: the missing ones are padded
    // and the bytes they stand for dropped again.
    const size_t missing = (4 - digits.size() % 4) % 4;
    std::string text(digits);
    text.append(missing, '=');
    std::string out(text.size() / 4 * 3, '\0');
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    for (size_t at = 0; at < text.size(); at += DIGITS_A_PIECE) {
        const size_t count = std::min(DIGITS_A_PIECE, text.size() - at);
        int written = EVP_DecodeBlock(to, reinterpret_cast<const unsigned char*>(text.data() + at), static_cast<int>(count));
        if (written < 0 || static_cast<size_t>(written) != count / 4 * 3)
            return std::nullopt;
        to += written;
    }
    out.resize(out.size() - missing);
    return out;
}

} // namespace

std::string base64_encode(std::string_view bytes)
{
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    for (size_t at = 0; at < bytes.size(); at += BYTES_A_PIECE) {
        const size_t count = std::min(BYTES_A_PIECE, bytes.size() - at);
        to += EVP_EncodeBlock(to, reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(count));
    }
    out.resize(static_cast<size_t>(to - reinterpret_cast<unsigned char*>(out.data())));
    return out;
}

std::optional<std::string> base64_decode(std::string_view text, LoneDigit lone_digit)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    if (text.size() % 4 == 1) {
        if (lone_digit == LoneDigit::Refused || !is_base64_digit(static_cast<unsigned char>(text.back())))
            return std::nullopt;
        text.remove_suffix(1);
    }
    return base64_decode_digits(text);
}

} // namespace lumendesk
