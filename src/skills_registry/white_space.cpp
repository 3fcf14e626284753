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

// Decodes the character starting at `i`; its length goes to `length`. A
// byte that does not start a well-formed character decodes as U+FFFD on its
// own, so broken text never passes for white space.
std::uint32_t decode_at(std::string_view text, size_t i, size_t& length)
{
    constexpr std::uint32_t MINIMUM[] = { 0, 0, 0x80, 0x800, 0x10000 };
    length = 1;
    std::uint8_t lead = byte_at(text, i);
    if (lead < 0x80)
        return lead;
    size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (expected == 0 || i + expected > text.size())
        return 0xFFFD;
    std::uint32_t c = lead & (0x7F >> expected);
    for (size_t k = 1; k < expected; ++k) {
        std::uint8_t next = byte_at(text, i + k);
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < MINIMUM[expected])
        return 0xFFFD;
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
