/*
 * Pins the conversions between text in a form and JSON in a config file. Entered text becomes a
 * typed value, a value is placed at a dotted path, and the value at such a path is turned back
 * into text. The tests are independent tables with no shared state.
 */
#include "skills_registry/private_config_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace lumendesk;

namespace {

enum class Kind { Text, Boolean, Signed, Unsigned };

Kind kind_of(const Json& value)
{
    if (value.is_boolean())
        return Kind::Boolean;
    // Unsigned is asked first because is_number_integer is also true for unsigned values; swapped,
    // 9223372036854775808 would pass as Signed.
    if (value.is_number_unsigned())
        return Kind::Unsigned;
    if (value.is_number_integer())
        return Kind::Signed;
    return Kind::Text;
}

} // namespace

// Whitespace is trimmed to recognise a number or boolean, but other text keeps its spaces, except
// that pure whitespace becomes "". Integers are signed up to 9223372036854775807, unsigned up to
// 18446744073709551615 and text beyond that, so no digits are lost.
TEST(PrivateConfigValues, EnteredTextBecomesTheJsonValueItReads)
{
    struct Case {
        std::string entered;
        Json stored;
        Kind kind;
    };
    const std::vector<Case> cases = {
        { " 42 ", 42, Kind::Signed },
        { "007", 7, Kind::Signed },
        { "+12", 12, Kind::Signed },
        { "-0", 0, Kind::Signed },
        { "TrUe", true, Kind::Boolean },
        { "\tfalse\n", false, Kind::Boolean },
        { "\u3000 7\u00A0", 7, Kind::Signed }, // ideographic space and no-break space trimmed
        { "9223372036854775807", std::numeric_limits<std::int64_t>::max(), Kind::Signed },
        { "9223372036854775808", std::uint64_t { 9223372036854775808u }, Kind::Unsigned },
        { "18446744073709551615", std::numeric_limits<std::uint64_t>::max(), Kind::Unsigned },
        { "18446744073709551616", "18446744073709551616", Kind::Text },
        { "-9223372036854775808", std::numeric_limits<std::int64_t>::min(), Kind::Signed },
        { "-9223372036854775809", "-9223372036854775809", Kind::Text },
        { "1.5", "1.5", Kind::Text },
        { "1e3", "1e3", Kind::Text },
        { "+", "+", Kind::Text },
        { "-", "-", Kind::Text },
        { "+-5", "+-5", Kind::Text },
        { "null", "null", Kind::Text },
        { "[1,2]", "[1,2]", Kind::Text },
        { "   ", "", Kind::Text },
        { "", "", Kind::Text },
        { "  a word  ", "  a word  ", Kind::Text },
        { "\u00A0yes", "\u00A0yes", Kind::Text },
    };
    for (const auto& c : cases) {
        Json stored = form_text_to_json(c.entered);
        EXPECT_EQ(stored, c.stored) << '"' << c.entered << '"';
        // Json treats signed and unsigned numbers of equal value as equal, so the kind needs its
        // own check.
        EXPECT_EQ(kind_of(stored), c.kind) << '"' << c.entered << '"';
    }
}

// Anything on the way that is not an object is replaced by one, the root included, while siblings
// in existing objects stay. Path parts are keys and not indexes, so "a.0" swaps the array for
// {"0":1}.
TEST(PrivateConfigValues, PlacingAValueMakesObjectsOnTheWay)
{
    struct Case {
        const char* document;
        const char* path;
        Json value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { R"({})", "a.b.c", 1, R"({"a":{"b":{"c":1}}})" },
        { R"({"a":5})", "a.b", "x", R"({"a":{"b":"x"}})" },
        { R"({"a":{"b":1,"c":2}})", "a.b", Json::array(), R"({"a":{"b":[],"c":2}})" },
        { R"([1,2])", "k", true, R"({"k":true})" },
        { R"("text")", "k", 1, R"({"k":1})" },
        { R"({"a":[1]})", "a.0", 1, R"({"a":{"0":1}})" },
        { R"({})", "", 1, R"({"":1})" },
        { R"({})", ".x.", 1, R"({"":{"x":{"":1}}})" },
    };
    for (const auto& c : cases) {
        Json document = Json::parse(c.document);
        set_json_path(document, c.path, c.value);
        EXPECT_EQ(document, Json::parse(c.expected)) << c.document << " @ " << c.path;
    }
}

// Strings appear without quotes or escapes, other values as compact JSON with sorted keys. A
// stored null shows as "null", while a path that leads nowhere or into an array gives empty text.
// The path "." names an empty key inside an empty key.
TEST(PrivateConfigValues, FieldTextShowsTheValueAtItsPath)
{
    const Json document = Json::parse(R"({
        "n": 3, "neg": -4, "f": false, "s": "hi \"q\" 中", "z": null, "fl": 1.5,
        "o": {"b": [1, 2], "a": {"k": "v"}}, "arr": [{"x": 1}], "": {"": "empty key"}
    })");
    const std::vector<std::pair<const char*, std::string>> cases = {
        { "n", "3" },
        { "neg", "-4" },
        { "f", "false" },
        { "s", "hi \"q\" 中" },
        { "z", "null" },
        { "fl", "1.5" },
        { "o", R"({"a":{"k":"v"},"b":[1,2]})" },
        { "o.b", "[1,2]" },
        { "o.a.k", "v" },
        { "arr.0", "" },
        { "arr.0.x", "" },
        { "n.x", "" },
        { "missing", "" },
        { "O", "" },
        { ".", "empty key" },
    };
    for (const auto& [path, text] : cases)
        EXPECT_EQ(json_value_text(document, path), text) << path;
}
