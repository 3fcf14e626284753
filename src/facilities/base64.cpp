/*
 * Converts between raw bytes and Base64 text, using one alphabet for encoding and a reverse table
 * built from it at compile time for decoding.
 */
#include "facilities/base64.h"

#include <array>

namespace lumendesk {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> decoding_table()
{
    // Entries outside the alphabet stay -1, which is how the decoder recognises a foreign
    // character, including '=' in the middle of the text.
    std::array<signed char, 256> table {};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<signed char>(i);
    return table;
}

constexpr auto DECODING = decoding_table();

} // namespace

std::string base64_encode(std::string_view bytes)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned value = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out.push_back(ALPHABET[(value >> 18) & 63]);
        out.push_back(ALPHABET[(value >> 12) & 63]);
        out.push_back(ALPHABET[(value >> 6) & 63]);
        out.push_back(ALPHABET[value & 63]);
    }
    size_t left = bytes.size() - i;
    if (left) {
        unsigned value = byte(i) << 16;
        if (left == 2)
            value |= byte(i + 1) << 8;
        out.push_back(ALPHABET[(value >> 18) & 63]);
        out.push_back(ALPHABET[(value >> 12) & 63]);
        out.push_back(left == 2 ? ALPHABET[(value >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A single leftover digit carries six bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int digit = DECODING[c];
        if (digit < 0)
            return std::nullopt;
        // Old high bits fall off the unsigned value harmlessly. For "QQ" the twelve bits yield
        // 0x41, and the last four are dropped.
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace lumendesk
