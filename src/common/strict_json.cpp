/*
 * Reads JSON straight from a text, either piece by piece into typed values or whole into a Json
 * tree. The reader holds one position in the text: peek() skips white space and shows the next
 * byte, and the read and scan methods consume from there. A failure stores its message with line
 * and column and returns false, or Step::Failed, which callers pass straight up; nothing resets
 * the position, so reading must stop then. Containers are walked with next_member() or
 * next_element() until Step::End. finish() must come last, or text after the value goes unnoticed.
 */
#include "common/strict_json.h"

#include "common/hex_digit.h"
#include "common/paths.h"

#include <charconv>
#include <system_error>

namespace lumendesk::strict_json {

namespace {

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// Expects a complete code point, so surrogate pairs must be joined before. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

} // namespace

// Consumes white space only, so calling it again gives the same answer. The cast keeps bytes from
// 0x80 up positive, as `char` may be signed.
int Reader::peek()
{
    while (m_pos < m_text.size() && is_white_space(m_text[m_pos]))
        ++m_pos;
    if (m_pos >= m_text.size())
        return END;
    return static_cast<unsigned char>(m_text[m_pos]);
}

bool Reader::fail_at(std::string_view message, size_t offset)
{
    // fail() may pass one past the end when the peeked position is already the end of the text.
    if (offset > m_text.size())
        offset = m_text.size();
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (m_text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    m_error = std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
    return false;
}

bool Reader::fail(std::string_view message, bool at_peeked)
{
    return fail_at(message, at_peeked ? m_pos + 1 : m_pos);
}

bool Reader::open()
{
    // Tested before the bracket is consumed, so the error points at the bracket that would go one
    // level too deep.
    if (m_depth >= MAX_DEPTH)
        return fail("recursion limit exceeded", true);
    ++m_depth;
    advance();
    return true;
}

// Steps to the next entry of an array or object. `first` must start as true and is cleared here;
// from then on a comma is required between entries. End means that the closing bracket has been
// consumed, while Item leaves the entry's first byte, given in `next`, unread.
Reader::Step Reader::next_item(bool& first, char close, std::string_view end_of_text, std::string_view expected, int& next)
{
    next = peek();
    if (next == close) {
        advance();
        return Step::End;
    }
    if (!first) {
        if (next != ',') {
            fail(next == END ? end_of_text : expected, true);
            return Step::Failed;
        }
        advance();
        next = peek();
        // The closing bracket was already ruled out before the comma, so meeting it now means that
        // the comma had nothing after it.
        if (next == close) {
            fail("trailing comma", true);
            return Step::Failed;
        }
    }
    first = false;
    if (next == END) {
        fail(end_of_text, true);
        return Step::Failed;
    }
    return Step::Item;
}

// On Item the key has been read but not the colon; member_colon() must follow before the value is
// read.
Reader::Step Reader::next_member(bool& first, std::string& key)
{
    int next = 0;
    Step step = next_item(first, '}', "EOF while parsing an object", "expected `,` or `}`", next);
    if (step != Step::Item)
        return step;
    if (next != '"') {
        fail("key must be a string", true);
        return Step::Failed;
    }
    return read_raw_string(key) ? Step::Item : Step::Failed;
}

bool Reader::member_colon()
{
    int next = peek();
    if (next == ':') {
        advance();
        return true;
    }
    return fail(next == END ? "EOF while parsing an object" : "expected `:`", true);
}

Reader::Step Reader::next_element(bool& first)
{
    int next = 0;
    return next_item(first, ']', "EOF while parsing a list", "expected `,` or `]`", next);
}

// Used where no further element may come, so anything but the closing bracket fails. After a comma
// the position moves on, so that the error points at the surplus element or at the bracket.
bool Reader::close_record_array()
{
    int next = peek();
    if (next == ']') {
        advance();
        return true;
    }
    if (next == END)
        return fail("EOF while parsing a list", true);
    if (next == ',') {
        advance();
        if (peek() == ']')
            return fail("trailing comma", true);
    }
    return fail("trailing characters", true);
}

bool Reader::scan_literal(std::string_view rest)
{
    // The first letter was peeked; the rest must follow directly.
    advance();
    // Compares raw bytes without peek(), so "n ull" fails. What follows the word is not looked at:
    // the "x" of "nullx" is left to the next read or finish().
    for (char expected : rest) {
        if (m_pos >= m_text.size())
            return fail("EOF while parsing a value", true);
        if (m_text[m_pos] != expected)
            return fail("expected ident", true);
        advance();
    }
    return true;
}

// Finds only the bounds and the shape of a number; the callers convert it. `token.end` is set on
// success alone.
bool Reader::scan_number(NumberToken& token)
{
    token = {};
    token.begin = m_pos;
    // Unlike peek() this skips no white space, so a number ends at the first blank.
    auto at = [&]() -> int { return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos]) : END; };
    auto digits_required = [&]() {
        if (!is_digit(at()))
            return fail(at() == END ? "EOF while parsing a value" : "invalid number", true);
        while (is_digit(at()))
            advance();
        return true;
    };
    if (at() == '-') {
        token.negative = true;
        advance();
    }
    // A leading zero must stand alone: "0.5" passes, "01" does not.
    if (at() == '0') {
        advance();
        if (is_digit(at()))
            return fail("invalid number", true);
    } else if (!digits_required()) {
        return false;
    }
    if (at() == '.') {
        token.integral = false;
        advance();
        if (!digits_required())
            return false;
    }
    if (at() == 'e' || at() == 'E') {
        // An exponent makes the number a fraction even when its value is whole, so "1e2" is not
        // integral.
        token.integral = false;
        advance();
        if (at() == '+' || at() == '-')
            advance();
        if (!digits_required())
            return false;
    }
    token.end = m_pos;
    return true;
}

// Appends plain runs and decoded escapes in turn until the closing quote. On failure `out` holds
// whatever was read up to then.
bool Reader::read_raw_string(std::string& out)
{
    // At the opening quote.
    advance();
    out.clear();
    while (true) {
        size_t run_start = m_pos;
        m_pos = plain_json_string_end(m_text, m_pos);
        std::string_view run = m_text.substr(run_start, m_pos - run_start);
        // Checking run by run is enough: a quote, backslash or control character cannot be part of
        // a multi-byte sequence, so a sequence cut short by one is invalid anyway.
        if (!is_valid_utf8(run))
            return fail("invalid UTF-8 in string");
        out.append(run);
        if (m_pos >= m_text.size())
            return fail("EOF while parsing a string");
        char c = m_text[m_pos];
        if (c == '"') {
            advance();
            return true;
        }
        if (c != '\\')
            return fail("control character (\\u0000-\\u001F) found while parsing a string", true);
        advance();
        if (m_pos >= m_text.size())
            return fail("EOF while parsing a string");
        char escape = m_text[m_pos];
        advance();
        // Each `continue` goes on with the outer loop; only `u` leaves the switch and reaches the
        // hexadecimal part below.
        switch (escape) {
        case '"': out += '"'; continue;
        case '\\': out += '\\'; continue;
        case '/': out += '/'; continue;
        case 'b': out += '\b'; continue;
        case 'f': out += '\f'; continue;
        case 'n': out += '\n'; continue;
        case 'r': out += '\r'; continue;
        case 't': out += '\t'; continue;
        case 'u': break;
        default: return fail("invalid escape");
        }
        auto read_hex4 = [&](std::uint32_t& value) {
            value = 0;
            for (int i = 0; i < 4; ++i) {
                if (m_pos >= m_text.size())
                    return fail("EOF while parsing a string");
                int digit = hex_value(m_text[m_pos]);
                advance();
                if (digit < 0)
                    return fail("invalid escape");
                value = value * 16 + static_cast<std::uint32_t>(digit);
            }
            return true;
        };
        std::uint32_t unit = 0;
        if (!read_hex4(unit))
            return false;
        // A trailing surrogate is valid only as the second half of a pair, which is consumed
        // further down, so one met here stands alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail("lone trailing surrogate in hex escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (m_text.substr(m_pos, 2) != "\\u")
                return fail("lone leading surrogate in hex escape");
            m_pos += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail("lone leading surrogate in hex escape");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
    }
}

// The result says only whether reading went well; `was_null` tells whether a null was consumed.
// Any other value stays unread for the caller's next call.
bool Reader::take_null(bool& was_null)
{
    was_null = false;
    if (peek() != 'n')
        return true;
    if (!scan_literal("ull"))
        return false;
    was_null = true;
    return true;
}

// Returns false on every path. A scalar of the wrong type is read to its end first, so a malformed
// one is reported as the syntax error it is; arrays and objects are refused at their opening
// bracket.
bool Reader::invalid_type(std::string_view expected)
{
    std::string what;
    switch (peek()) {
    case END:
        return fail("EOF while parsing a value", true);
    case 'n':
        if (!scan_literal("ull"))
            return false;
        what = "null";
        break;
    case 't':
        if (!scan_literal("rue"))
            return false;
        what = "boolean";
        break;
    case 'f':
        if (!scan_literal("alse"))
            return false;
        what = "boolean";
        break;
    case '"': {
        std::string ignored;
        if (!read_raw_string(ignored))
            return false;
        what = "string";
        break;
    }
    case '[':
        return fail("invalid type: sequence, expected " + std::string(expected), true);
    case '{':
        return fail("invalid type: map, expected " + std::string(expected), true);
    default: {
        int next = peek();
        if (next != '-' && !is_digit(next))
            return fail("expected value", true);
        NumberToken token;
        if (!scan_number(token))
            return false;
        what = token.integral ? "integer" : "floating point number";
        break;
    }
    }
    return fail("invalid type: " + what + ", expected " + std::string(expected));
}

bool Reader::read_bool(bool& out)
{
    int next = peek();
    if (next == 't') {
        // Set before the word is checked, so `out` means nothing when the call returns false.
        out = true;
        return scan_literal("rue");
    }
    if (next == 'f') {
        out = false;
        return scan_literal("alse");
    }
    return invalid_type("a boolean");
}

bool Reader::read_string(std::string& out)
{
    if (peek() != '"')
        return invalid_type("a string");
    return read_raw_string(out);
}

bool Reader::read_unsigned(std::uint64_t max, std::string_view expected, std::uint64_t& out)
{
    int next = peek();
    if (next != '-' && !is_digit(next))
        return invalid_type(expected);
    NumberToken token;
    if (!scan_number(token))
        return false;
    if (!token.integral)
        return fail("invalid type: floating point number, expected " + std::string(expected));
    std::string_view digits = m_text.substr(token.begin, token.end - token.begin);
    // from_chars() accepts no minus sign for an unsigned type, so the sign is judged separately
    // below.
    if (token.negative)
        digits.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // With a `max` of 255, "300" is refused; "-0" passes as 0 while "-1" does not. `out` is
    // written only after this test.
    bool out_of_range = ec != std::errc() || end != digits.data() + digits.size() || value > max
        || (token.negative && value != 0);
    if (out_of_range)
        return fail("invalid value: integer out of range, expected " + std::string(expected));
    out = value;
    return true;
}

bool Reader::read_number(double& out)
{
    int next = peek();
    if (next != '-' && !is_digit(next))
        return invalid_type("a number");
    NumberToken token;
    if (!scan_number(token))
        return false;
    const char* begin = m_text.data() + token.begin;
    const char* end = m_text.data() + token.end;
    auto [stop, ec] = std::from_chars(begin, end, out);
    if (ec == std::errc::result_out_of_range) {
        // A value too small to represent reads as zero; one too large fails.
        std::string_view text(begin, static_cast<size_t>(end - begin));
        // from_chars() reports both directions with the same error and leaves `out` alone, so the
        // sign of the exponent decides: "1e-400" reads as 0, "1e400" fails.
        size_t exponent = text.find_first_of("eE");
        bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
        if (!tiny)
            return fail("number out of range");
        out = token.negative ? -0.0 : 0.0;
        return true;
    }
    if (ec != std::errc() || stop != end)
        return fail("invalid number");
    return true;
}

bool Reader::read_value(Json& out)
{
    return read_value_at_depth(out);
}

// Calls itself for each element and member value. On failure `out` may hold a partly filled
// container, which parse_value() drops.
bool Reader::read_value_at_depth(Json& out)
{
    int next = peek();
    switch (next) {
    case END:
        return fail("EOF while parsing a value", true);
    case 'n':
        out = nullptr;
        return scan_literal("ull");
    case 't':
        out = true;
        return scan_literal("rue");
    case 'f':
        out = false;
        return scan_literal("alse");
    case '"': {
        std::string text;
        if (!read_raw_string(text))
            return false;
        out = std::move(text);
        return true;
    }
    case '[':
        out = Json::array();
        return read_array_elements(*this, [&] {
            Json element;
            if (!read_value_at_depth(element))
                return false;
            out.push_back(std::move(element));
            return true;
        });
    case '{':
        out = Json::object();
        return read_object_members(*this, [&](const std::string& key) {
            Json element;
            // The key is already read when this runs; the colon must be consumed before the value.
            if (!member_colon() || !read_value_at_depth(element))
                return false;
            out[key] = std::move(element); // a repeated key keeps its last value
            return true;
        });
    default:
        break;
    }
    if (next != '-' && !is_digit(next))
        return fail("expected value", true);
    // peek() has already passed the white space, so this is the number's first byte and the place
    // to return to if no integer type can hold it.
    size_t start = m_pos;
    NumberToken token;
    if (!scan_number(token))
        return false;
    if (token.integral) {
        std::string_view text = m_text.substr(start, token.end - start);
        // Negative numbers go to int64 and the others to uint64, so 18446744073709551615 stays
        // exact while -9223372036854775809 falls through to a double.
        if (token.negative) {
            std::int64_t value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec == std::errc() && end == text.data() + text.size()) {
                out = value;
                return true;
            }
        } else {
            std::uint64_t value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec == std::errc() && end == text.data() + text.size()) {
                out = value;
                return true;
            }
        }
        // Too large for a 64-bit integer: kept as a fraction, like any reader
        // without arbitrary precision.
    }
    // scan_number() has moved past the number, and read_number() must scan it again from its
    // start.
    m_pos = start;
    double value = 0;
    if (!read_number(value))
        return false;
    out = value;
    return true;
}

// The skipped value is parsed in full, so a syntax error inside it still fails the read.
bool Reader::skip_value()
{
    Json ignored;
    return read_value_at_depth(ignored);
}

bool Reader::finish()
{
    if (peek() == END)
        return true;
    return fail("trailing characters", true);
}

// Exactly one value may fill the text: "1 2" reads the 1, then finish() fails with "trailing
// characters".
Result<Json> parse_value(std::string_view text)
{
    Reader reader(text);
    Json value;
    if (!reader.read_value(value) || !reader.finish())
        return Error(reader.error());
    return value;
}

} // namespace lumendesk::strict_json
