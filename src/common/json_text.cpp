#include "common/json_text.h"

#include "common/paths.h"

#include <cstdint>
#include <cstring>

namespace lumendesk {

namespace {

template <typename J>
std::string dump(const J& value, int indent)
{
    return value.dump(indent, ' ', false, J::error_handler_t::replace);
}

// The position of the first byte from `at` on that a JSON string cannot hold
// as it is ('"', '\\' and the control characters below 0x20), or the size;
// eight bytes at a time. The lowest byte marked in a word is always a true
// one, so its position is exact.
size_t next_to_escape(std::string_view text, size_t at)
{
    constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101u;
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    const auto equal = [](std::uint64_t word, unsigned char byte) {
        const std::uint64_t zero_where_equal = word ^ (EVERY_BYTE * byte);
        return (zero_where_equal - EVERY_BYTE) & ~zero_where_equal & HIGH_BITS;
    };
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        const std::uint64_t below_space = (word - EVERY_BYTE * 0x20) & ~word & HIGH_BITS;
        if (const std::uint64_t found = below_space | equal(word, '"') | equal(word, '\\'))
            return at + static_cast<size_t>(__builtin_ctzll(found) / 8);
    }
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == '"' || byte == '\\')
            break;
    }
    return at;
}

template <typename Bytes>
void append_quoted(Bytes& out, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    const auto append = [&out](std::string_view part) { out.insert(out.end(), part.begin(), part.end()); };
    out.push_back('"');
    for (size_t at = 0;;) {
        const size_t special = next_to_escape(text, at);
        append(text.substr(at, special - at));
        if (special == text.size())
            break;
        const auto byte = static_cast<unsigned char>(text[special]);
        switch (byte) {
        case '"': append("\\\""); break;
        case '\\': append("\\\\"); break;
        case '\b': append("\\b"); break;
        case '\t': append("\\t"); break;
        case '\n': append("\\n"); break;
        case '\f': append("\\f"); break;
        case '\r': append("\\r"); break;
        default: {
            const char escape[6] = { '\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 0xf] };
            append(std::string_view(escape, sizeof escape));
        }
        }
        at = special + 1;
    }
    out.push_back('"');
}

} // namespace

void append_quoted_json(std::string& out, std::string_view text) { append_quoted(out, text); }
void append_quoted_json(std::vector<std::uint8_t>& out, std::string_view text) { append_quoted(out, text); }

void append_compact_string(std::string& out, std::string_view text)
{
    // The serializer's own way with invalid UTF-8 (U+FFFD, by its rules of
    // how many bytes one stands for) is kept by letting it write such text.
    if (!is_valid_utf8(text)) {
        out += json_compact(Json(std::string(text)));
        return;
    }
    append_quoted(out, text);
}

std::string json_compact(const Json& value) { return dump(value, -1); }
std::string json_compact(const OrderedJson& value) { return dump(value, -1); }
std::string json_pretty(const Json& value) { return dump(value, 2); }
std::string json_pretty(const OrderedJson& value) { return dump(value, 2); }

} // namespace lumendesk
