#include "common/json_text.h"

#include "common/paths.h"

#include <algorithm>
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
// as it is ('"', '\\' and the control characters below 0x20), or, with
// `stop_beyond_ascii`, that starts a sequence beyond ASCII; the size when
// there is none. Eight bytes at a time. The lowest byte marked in a word is
// always a true one, so its position is exact.
size_t next_to_escape(std::string_view text, size_t at, bool stop_beyond_ascii = false)
{
    constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101u;
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    const auto equal = [](std::uint64_t word, unsigned char byte) {
        const std::uint64_t zero_where_equal = word ^ (EVERY_BYTE * byte);
        return (zero_where_equal - EVERY_BYTE) & ~zero_where_equal & HIGH_BITS;
    };
    const std::uint64_t beyond_ascii = stop_beyond_ascii ? HIGH_BITS : 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        const std::uint64_t below_space = (word - EVERY_BYTE * 0x20) & ~word & HIGH_BITS;
        if (const std::uint64_t found = below_space | equal(word, '"') | equal(word, '\\') | (word & beyond_ascii))
            return at + static_cast<size_t>(__builtin_ctzll(found) / 8);
    }
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == '"' || byte == '\\' || (stop_beyond_ascii && byte >= 0x80))
            break;
    }
    return at;
}

template <typename Bytes>
void append_escape(Bytes& out, unsigned char byte)
{
    static constexpr char HEX[] = "0123456789abcdef";
    const auto append = [&out](std::string_view part) { out.insert(out.end(), part.begin(), part.end()); };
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
}

template <typename Bytes>
void append_quoted(Bytes& out, std::string_view text)
{
    const auto append = [&out](std::string_view part) { out.insert(out.end(), part.begin(), part.end()); };
    out.push_back('"');
    for (size_t at = 0;;) {
        const size_t special = next_to_escape(text, at);
        append(text.substr(at, special - at));
        if (special == text.size())
            break;
        append_escape(out, static_cast<unsigned char>(text[special]));
        at = special + 1;
    }
    out.push_back('"');
}

// append_quoted for text not known to be UTF-8, checking it in the same
// pass: false, with `out` as it was, when it is not.
bool append_quoted_if_utf8(std::string& out, std::string_view text)
{
    const size_t start = out.size();
    out.push_back('"');
    for (size_t at = 0;;) {
        const size_t special = next_to_escape(text, at, true);
        out.append(text.data() + at, special - at);
        if (special == text.size())
            break;
        const auto byte = static_cast<unsigned char>(text[special]);
        if (byte < 0x80) {
            append_escape(out, byte);
            at = special + 1;
            continue;
        }
        const size_t length = utf8_sequence_length(text, special);
        if (length == 0) {
            out.resize(start);
            return false;
        }
        out.append(text.data() + special, length);
        at = special + length;
    }
    out.push_back('"');
    return true;
}

} // namespace

size_t plain_json_string_end(std::string_view text, size_t at) { return next_to_escape(text, at); }

void append_quoted_json(std::string& out, std::string_view text) { append_quoted(out, text); }
void append_quoted_json(std::vector<std::uint8_t>& out, std::string_view text) { append_quoted(out, text); }

void append_compact_string(std::string& out, std::string_view text)
{
    // The serializer's own way with invalid UTF-8 (U+FFFD, by its rules of
    // how many bytes one stands for) is kept by letting it write such text.
    if (!append_quoted_if_utf8(out, text))
        out += json_compact(Json(std::string(text)));
}

void append_compact_json(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::string:
        append_compact_string(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            append_compact_json(out, element);
        }
        out += ']';
        return;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (!first)
                out += ',';
            first = false;
            append_compact_string(out, member.key());
            out += ':';
            append_compact_json(out, member.value());
        }
        out += '}';
        return;
    }
    default:
        // Numbers (and anything else) as the serializer writes them.
        out += json_compact(value);
    }
}

std::string pretty_json_text(std::string_view compact)
{
    std::string out;
    out.reserve(compact.size() + compact.size() / 2);
    size_t depth = 0;
    const auto new_line = [&] {
        out += '\n';
        out.append(2 * depth, ' ');
    };
    for (size_t at = 0; at < compact.size();) {
        const char c = compact[at];
        switch (c) {
        case '"': {
            // The string as it is, to its closing quote past escapes.
            size_t end = at + 1;
            while (true) {
                end = next_to_escape(compact, end);
                if (end >= compact.size() || compact[end] == '"')
                    break;
                end += compact[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, compact.size());
            out.append(compact.data() + at, end - at);
            at = end;
            continue;
        }
        case '{':
        case '[':
            out += c;
            // An empty one stays as it is.
            if (at + 1 < compact.size() && compact[at + 1] == (c == '{' ? '}' : ']')) {
                out += compact[at + 1];
                at += 2;
                continue;
            }
            ++depth;
            new_line();
            break;
        case '}':
        case ']':
            if (depth > 0)
                --depth;
            new_line();
            out += c;
            break;
        case ',':
            out += ',';
            new_line();
            break;
        case ':':
            out += ": ";
            break;
        default:
            out += c;
        }
        ++at;
    }
    return out;
}

std::string json_compact(const Json& value) { return dump(value, -1); }
std::string json_compact(const OrderedJson& value) { return dump(value, -1); }
std::string json_pretty(const Json& value) { return dump(value, 2); }
std::string json_pretty(const OrderedJson& value) { return dump(value, 2); }

} // namespace lumendesk
