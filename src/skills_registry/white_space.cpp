#include "skills_registry/white_space.h"

#include <cstdint>

namespace lumendesk {

namespace {

bool is_white_space(std::uint32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::uint8_t byte_at(std::string_view text, size_t i)
{
    return static_cast<std::uint8_t>(text[i]);
}

// Decodes the character starting at `i`; its length goes to `length`. Bytes
// that do not form a character decode as themselves and never count as
// white space beyond ASCII.
std::uint32_t decode_at(std::string_view text, size_t i, size_t& length)
{
    std::uint8_t lead = byte_at(text, i);
    size_t expected = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (expected == 1 || i + expected > text.size()) {
        length = 1;
        return lead < 0x80 ? lead : 0xFFFD;
    }
    std::uint32_t c = lead & (0x7F >> expected);
    for (size_t k = 1; k < expected; ++k)
        c = (c << 6) | (byte_at(text, i + k) & 0x3F);
    length = expected;
    return c;
}

// Start of the character that ends just before `end`.
size_t previous_start(std::string_view text, size_t end)
{
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (byte_at(text, start) & 0xC0) == 0x80)
        --start;
    return start;
}

} // namespace

std::string_view trim_white_space(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length = 0;
        if (!is_white_space(decode_at(text, begin, length)))
            break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = previous_start(text, end);
        if (start < begin)
            break;
        size_t length = 0;
        if (!is_white_space(decode_at(text, start, length)) || start + length != end)
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace lumendesk
