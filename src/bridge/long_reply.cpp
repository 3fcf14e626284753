#include "bridge/long_reply.h"

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace lumendesk {

namespace {

constexpr std::string_view ARRAY_HEAD = R"({"ok":true,"value":[)";

static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");

constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101u;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;

// The bytes of `word` equal to `byte`: the lowest one marked by its high
// bit is the first such byte (marks above it may be false).
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte)
{
    const std::uint64_t zero_where_equal = word ^ (EVERY_BYTE * byte);
    return (zero_where_equal - EVERY_BYTE) & ~zero_where_equal & HIGH_BITS;
}

// The position of the first '"' or '\\' from `at` on, or `size`; eight
// bytes at a time, as the strings are most of a reply's text.
size_t quote_or_backslash(const char* data, size_t size, size_t at)
{
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        if (const std::uint64_t found = bytes_equal(word, '"') | bytes_equal(word, '\\'))
            return at + static_cast<size_t>(__builtin_ctzll(found) / 8);
    }
    while (at < size && data[at] != '"' && data[at] != '\\')
        ++at;
    return at;
}

// The end of the value that starts at `at` (a scalar, a string, an object or
// an array of compact JSON): the position of the ',' or ']' after it at the
// outer level, or npos when the text ends first.
size_t element_end(std::string_view text, size_t at)
{
    const char* const data = text.data();
    const size_t size = text.size();
    int depth = 0;
    while (at < size) {
        const char c = data[at];
        if (c == '"') {
            // To the closing quote, past escaped characters.
            for (++at;; at += 2) {
                at = quote_or_backslash(data, size, at);
                if (at >= size)
                    return std::string_view::npos;
                if (data[at] == '"')
                    break;
            }
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0)
                return at;
            --depth;
        } else if (c == ',' && depth == 0) {
            return at;
        }
        ++at;
    }
    return std::string_view::npos;
}

// The length of the run of ASCII bytes at the start of `text`, eight bytes
// at a time.
size_t ascii_run(std::string_view text)
{
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (word & HIGH_BITS)
            break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
        ++at;
    return at;
}

// The code point of the UTF-8 sequence at the start of `text` (not empty,
// its first byte not ASCII) and its length; U+FFFD and one byte for a byte
// that starts no well-formed sequence.
std::pair<std::uint32_t, size_t> decode_utf8(std::string_view text)
{
    constexpr std::pair<std::uint32_t, size_t> REPLACEMENT { 0xfffd, 1 };
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
        code = first & 0x1fu;
        least = 0x80;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        code = first & 0x0fu;
        least = 0x800;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        code = first & 0x07u;
        least = 0x10000;
    } else {
        return REPLACEMENT;
    }
    if (text.size() < length)
        return REPLACEMENT;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0u) != 0x80)
            return REPLACEMENT;
        code = code << 6 | (byte(i) & 0x3fu);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return REPLACEMENT;
    return { code, length };
}

// Writes the \u escape of `unit` at `to`; answers where it ends.
char* write_unicode_escape(char* to, std::uint32_t unit)
{
    static constexpr char HEX[] = "0123456789abcdef";
    *to++ = '\\';
    *to++ = 'u';
    *to++ = HEX[(unit >> 12) & 0xf];
    *to++ = HEX[(unit >> 8) & 0xf];
    *to++ = HEX[(unit >> 4) & 0xf];
    *to++ = HEX[unit & 0xf];
    return to;
}

// Appends JSON text with every character beyond ASCII written as its \u
// escape (a pair of them above U+FFFF). Outside strings compact JSON holds
// ASCII only, so the value stays the same. A run of such characters is
// written into a buffer of its own and appended at once.
void append_as_ascii(std::string& out, std::string_view text)
{
    constexpr size_t LONGEST_ESCAPE = 12;
    char escapes[32 * LONGEST_ESCAPE];
    while (!text.empty()) {
        const size_t run = ascii_run(text);
        out.append(text.data(), run);
        text.remove_prefix(run);
        char* to = escapes;
        while (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x80 && to + LONGEST_ESCAPE <= std::end(escapes)) {
            const auto [code, length] = decode_utf8(text);
            text.remove_prefix(length);
            if (code < 0x10000) {
                to = write_unicode_escape(to, code);
            } else {
                to = write_unicode_escape(to, 0xd800 + ((code - 0x10000) >> 10));
                to = write_unicode_escape(to, 0xdc00 + ((code - 0x10000) & 0x3ff));
            }
        }
        out.append(escapes, static_cast<size_t>(to - escapes));
    }
}

// Whether a reply travels as ASCII. The web view keeps an ASCII text at one
// byte a character, which halves what it hashes and copies, but one
// character beyond Latin-1 makes the whole text two bytes a character; the
// escapes pay while the text is mostly ASCII. Text mostly in CJK would grow
// threefold (six bytes of escape for two), so it travels as it is.
bool travels_as_ascii(std::string_view text)
{
    size_t beyond_ascii = 0;
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // The high bits moved to the bottom of their bytes and summed into
        // the top byte (at most 8): no popcount instruction is assumed.
        beyond_ascii += static_cast<size_t>((((word & HIGH_BITS) >> 7) * EVERY_BYTE) >> 56);
    }
    for (; at < text.size(); ++at)
        beyond_ascii += static_cast<unsigned char>(text[at]) >= 0x80 ? 1 : 0;
    return beyond_ascii * 4 < text.size();
}

void append_reply_text(std::string& out, std::string_view text, bool as_ascii)
{
    if (as_ascii)
        append_as_ascii(out, text);
    else
        out.append(text);
}

std::string whole_line(std::string_view reply_text)
{
    std::string body;
    body.reserve(reply_text.size() + reply_text.size() / 8 + 1);
    append_reply_text(body, reply_text, travels_as_ascii(reply_text));
    body += '\n';
    return body;
}

} // namespace

std::string long_reply_body(std::string_view reply_text)
{
    if (!reply_text.starts_with(ARRAY_HEAD))
        return whole_line(reply_text);
    // Each line's slice of the array's text, elements and the commas between them.
    std::vector<std::pair<size_t, size_t>> lines;
    size_t items = 0;
    size_t at = ARRAY_HEAD.size();
    size_t line_start = at;
    if (at < reply_text.size() && reply_text[at] == ']') {
        ++at;
    } else {
        for (;;) {
            const size_t end = element_end(reply_text, at);
            if (end == std::string_view::npos || end == at)
                return whole_line(reply_text);
            ++items;
            const bool last = reply_text[end] == ']';
            if (last || end - line_start >= LONG_REPLY_LINE_BYTES) {
                lines.emplace_back(line_start, end);
                line_start = end + 1;
            }
            at = end + 1;
            if (last)
                break;
            if (reply_text[end] != ',')
                return whole_line(reply_text);
        }
    }
    if (reply_text.substr(at) != "}")
        return whole_line(reply_text);

    std::string body = fmt::format(R"({{"ok":true,"items":{}}})", items);
    body += '\n';
    body.reserve(body.size() + reply_text.size() + reply_text.size() / 8 + 3 * lines.size());
    const bool as_ascii = travels_as_ascii(reply_text);
    for (const auto& [first, end] : lines) {
        body += '[';
        append_reply_text(body, reply_text.substr(first, end - first), as_ascii);
        body += "]\n";
    }
    return body;
}

} // namespace lumendesk
