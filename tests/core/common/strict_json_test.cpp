/*
 * Parses small JSON texts into two record types, one nested in the other, and writes such records
 * back as compact or indented text. The field tables connect the two directions: they give names,
 * order and the rule for an absent field, and the tests check the reader's faults and the writer's
 * output against them. Reading is judged by exact messages with positions, writing by fixed texts
 * and by agreement with the text of the equivalent Json tree. The tests share no state beyond
 * these types.
 */
#include "common/strict_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace lumendesk;

namespace {

struct Inner {
    bool on = false;
    std::uint32_t count = 0;
};

struct Sample {
    std::string name;
    std::uint8_t score = 0;
    std::optional<std::string> note;
    // The initial value doubles as the default for a missing field: text without `tags` leaves
    // "default" here, while `"tags":[]` replaces it with an empty list.
    std::vector<std::string> tags { "default" };
    // Takes JSON of whatever type. An explicit null counts as present, so it satisfies the
    // required field where leaving the key out does not.
    Json extra;
    std::optional<Inner> inner;
};

} // namespace

template <>
struct lumendesk::strict_json::RecordFields<Inner> {
    // Shows up in fault messages, as in "expected struct Inner with 2 elements", so renaming it
    // changes the texts expected below.
    static constexpr std::string_view name = "Inner";
    static constexpr auto fields = std::tuple {
        required_field("on", &Inner::on),
        required_field("count", &Inner::count),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<Sample> {
    static constexpr std::string_view name = "Sample";
    // The order here is both the order of writing and the meaning of positions in the array form,
    // so moving an entry changes what an array means. An empty `note` is written as null, whereas
    // an empty `inner` is left out because of Absent::Omit.
    static constexpr auto fields = std::tuple {
        required_field("name", &Sample::name),
        required_field("score", &Sample::score),
        optional_field("note", &Sample::note),
        defaulted_field("tags", &Sample::tags),
        required_field("extra", &Sample::extra),
        optional_field("inner", &Sample::inner, strict_json::Absent::Omit),
    };
};

namespace {

// A successful parse yields a marker text instead of a message, so a row that wrongly parses fails
// as an ordinary string comparison and error() is not called on a good result.
std::string error_of(std::string_view text)
{
    auto result = strict_json::parse<Sample>(text);
    return result ? std::string("(no error)") : result.error().message();
}

} // namespace

TEST(StrictJson, FaultsAreNamedWithTheirPositionInDocumentOrder)
{
    struct Row { std::string text; std::string message; };
    // Columns count from 1 and name the byte where the fault was noticed. In
    // `{"score":1,"extra":null}` the missing name is known only at the closing brace, byte 24. A
    // string of the wrong type is reported at its closing quote, a map at its opening brace. In
    // the last row nine bytes precede the brackets, so column 137 is the 128th bracket.
    const Row rows[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "\xEF\xBB\xBF{\"name\":\"x\",\"score\":1,\"extra\":null}", "expected value at line 1 column 1" },
        { "{\"score\":1,\"extra\":null}", "missing field `name` at line 1 column 24" },
        { "{\"name\":\"a\",\n \"extra\":1}", "missing field `score` at line 2 column 11" },
        { "{\"name\":\"a\",\"score\":1}", "missing field `extra` at line 1 column 22" },
        // The duplicate is reported at the key, before the bad value after it.
        { "{\"name\":\"a\",\"name\":[}", "duplicate field `name` at line 1 column 18" },
        // A fault met earlier in the text wins over a missing field.
        { "{\"score\":\"1\"}", "invalid type: string, expected an integer from 0 to 255 at line 1 column 12" },
        { "{\"name\":1}", "invalid type: integer, expected a string at line 1 column 9" },
        { "{\"name\":null}", "invalid type: null, expected a string at line 1 column 12" },
        { "{\"name\":{\"k\":1}}", "invalid type: map, expected a string at line 1 column 9" },
        { "{\"tags\":null}", "invalid type: null, expected a sequence at line 1 column 12" },
        { "{\"tags\":[\"a\",true]}", "invalid type: boolean, expected a string at line 1 column 17" },
        { "{\"score\":256}", "invalid value: integer out of range, expected an integer from 0 to 255 at line 1 column 12" },
        { "{\"score\":-1}", "invalid value: integer out of range, expected an integer from 0 to 255 at line 1 column 11" },
        { "{\"score\":5.0}", "invalid type: floating point number, expected an integer from 0 to 255 at line 1 column 12" },
        { "{\"score\":1e2}", "invalid type: floating point number, expected an integer from 0 to 255 at line 1 column 12" },
        { "{\"inner\":{\"on\":\"yes\"}}", "invalid type: string, expected a boolean at line 1 column 20" },
        { "{\"inner\":[true]}", "invalid length 1, expected struct Inner with 2 elements at line 1 column 15" },
        { "{\"inner\":[true,1,2]}", "trailing characters at line 1 column 18" },
        { "\"text\"", "invalid type: string, expected struct Sample at line 1 column 6" },
        { "[\"a\",1,null,[],null]", "invalid length 5, expected struct Sample with 6 elements at line 1 column 20" },
        { "{\"name\":\"a\",\"score\":1,\"extra\":null} x", "trailing characters at line 1 column 37" },
        { "{\"name\":\"a\",}", "trailing comma at line 1 column 13" },
        { "{\"name\" \"a\"}", "expected `:` at line 1 column 9" },
        { "{\"name\":\"a\" \"score\":1}", "expected `,` or `}` at line 1 column 13" },
        { "{name:1}", "key must be a string at line 1 column 2" },
        { "{\"name\":\"a", "EOF while parsing a string at line 1 column 10" },
        { "{\"name\":\"a\\q\"}", "invalid escape at line 1 column 12" },
        { "{\"name\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0" },
        { "{\"extra\":tru}", "expected ident at line 1 column 13" },
        { "{\"extra\":01}", "invalid number at line 1 column 11" },
        { "{\"extra\":[1,]}", "trailing comma at line 1 column 13" },
        { "{\"name\":\"\\ud800\"}", "lone leading surrogate in hex escape at line 1 column 15" },
        { "{\"extra\":" + std::string(200, '[') + std::string(200, ']') + "}", "recursion limit exceeded at line 1 column 137" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(error_of(row.text), row.message) << row.text;
}

TEST(StrictJson, MessagesNeverRepeatInputText)
{
    // The search below looks for the middle part alone, so a message that quotes just a piece of
    // the input around it is caught too.
    const std::string secret = "sk-LEAKED-7f3a";
    // The marker stands in turn as a value of the wrong type, an unknown key, trailing text, a
    // string in place of a record, a bare word and a lone array element, so several kinds of fault
    // get the chance to quote it.
    const std::string texts[] = {
        "{\"name\":\"" + secret + "\",\"score\":\"" + secret + "\"}",
        "{\"" + secret + "\":1,\"name\":true}",
        "{\"name\":\"x\",\"score\":1,\"extra\":null}" + secret,
        "{\"name\":\"x\",\"score\":1,\"extra\":\"" + secret + "\",\"inner\":\"" + secret + "\"}",
        "{\"name\":\"x\",\"score\":1,\"extra\":" + secret + "}",
        "[\"" + secret + "\"]",
    };
    for (const auto& text : texts) {
        std::string message = error_of(text);
        // A text that parsed would pass the search below without testing a message, so a fault is
        // demanded first.
        EXPECT_NE(message, "(no error)") << text;
        EXPECT_EQ(message.find("LEAKED"), std::string::npos) << message;
    }
}

TEST(StrictJson, ReadsObjectAndArrayFormsAlike)
{
    auto object = strict_json::parse<Sample>(
        " {\"extra\":{\"b\":1,\"a\":[1.0,2]},\"unknown\":{\"x\":[]},\"unknown\":1,\"score\":255,\"n\\u0061me\":\"知\"} \n");
    ASSERT_TRUE(object) << object.error().message();
    EXPECT_EQ(object->name, "知");
    EXPECT_EQ(object->score, 255);
    EXPECT_FALSE(object->note);
    EXPECT_EQ(object->tags, std::vector<std::string> { "default" });
    EXPECT_FALSE(object->inner);
    // Integers and fractions stay apart; object keys come out sorted.
    EXPECT_EQ(json_compact(object->extra), "{\"a\":[1.0,2],\"b\":1}");
    EXPECT_TRUE(object->extra["a"][0].is_number_float());
    EXPECT_TRUE(object->extra["a"][1].is_number_unsigned());

    // Positions follow the field table: name "n", score 3, note null, tags empty, extra null,
    // inner with on true and count 7.
    auto array = strict_json::parse<Sample>("[\"n\",3,null,[],null,[true,7]]");
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(array->score, 3);
    EXPECT_TRUE(array->tags.empty());
    EXPECT_TRUE(array->extra.is_null());
    ASSERT_TRUE(array->inner);
    EXPECT_EQ(array->inner->count, 7u);
}

TEST(StrictJson, WritesFieldsInDeclaredOrder)
{
    Sample sample;
    sample.name = "a\"b\\c\n\x01知";
    sample.score = 9;
    // The keys stand as z, a and y, b on purpose: the tree sorts them, while the record's own
    // fields keep their declared order.
    sample.extra = Json::parse(R"({"z":{"y":1,"b":[]},"a":null})");
    EXPECT_EQ(strict_json::to_compact(sample),
              "{\"name\":\"a\\\"b\\\\c\\n\\u0001知\",\"score\":9,\"note\":null,\"tags\":[\"default\"],"
              "\"extra\":{\"a\":null,\"z\":{\"b\":[],\"y\":1}}}");
    sample.tags.clear();
    sample.extra = Json::object();
    // The largest 32-bit unsigned value; a writer that went through a signed 32-bit integer would
    // print -1.
    sample.inner = Inner { true, 4294967295u };
    EXPECT_EQ(strict_json::to_pretty(sample),
              "{\n  \"name\": \"a\\\"b\\\\c\\n\\u0001知\",\n  \"score\": 9,\n  \"note\": null,\n  \"tags\": [],\n"
              "  \"extra\": {},\n  \"inner\": {\n    \"on\": true,\n    \"count\": 4294967295\n  }\n}");
}

TEST(StrictJson, MapsAndFreeValuesKeepTheLastOfARepeatedKey)
{
    // The second `b` replaces the first instead of adding to it, giving ["2"] and not ["1","2"]. A
    // repeated record field is a fault instead.
    auto map = strict_json::parse<std::map<std::string, std::vector<std::string>>>(R"({"b":["1"],"a":[],"b":["2"]})");
    ASSERT_TRUE(map);
    EXPECT_EQ(strict_json::to_compact(*map), R"({"a":[],"b":["2"]})");
    // The value of `big` is 2^64, one more than an unsigned 64-bit integer holds, so it turns into
    // a floating point number. Too small a fraction becomes 0, but too large a number is a fault.
    auto value = strict_json::parse_value(R"({"k":1,"k":-2,"big":18446744073709551616,"tiny":1e-400})");
    ASSERT_TRUE(value) << value.error().message();
    EXPECT_EQ((*value)["k"], -2);
    EXPECT_TRUE((*value)["big"].is_number_float());
    EXPECT_EQ((*value)["tiny"], 0.0);
    EXPECT_EQ(strict_json::parse_value("1e400").error().message(), "number out of range at line 1 column 5");
}

TEST(StrictJson, CompactTextIsTheTextOfTheTree)
{
    // Strings the escaping could get wrong: every control character, the
    // two that are escaped as themselves, DEL and non-ASCII (written as they
    // are), and invalid UTF-8 (U+FFFD), alone and beside valid text.
    std::string controls;
    // Starts at 1 because the zero byte has its own entry below, built with an explicit length of
    // 10 so that the literal is not cut at the zero.
    for (char c = 1; c < 0x20; ++c)
        controls += c;
    // The invalid entries differ in kind: a byte that cannot start a character, two- and
    // three-byte sequences cut short, an encoded surrogate, a value above U+10FFFF and an overlong
    // form.
    const std::vector<std::string> texts { "", "plain", controls, std::string("nul\0inside", 10), "\"\\\"\\\\", "\x7f",
        "知微研读 😀 é", "long enough to span words: \"quoted\" and \\ back\\slashed\\\t\n", "\xff", "a\xc3", "\xe4\xb8", "ok\xed\xa0\x80ok",
        "\xf4\x90\x80\x80", "\xc0\xaf", "mixed 知\xfe\xfe微" };
    std::vector<Sample> samples;
    for (const std::string& text : texts) {
        Sample sample;
        sample.name = text;
        sample.note = text;
        sample.tags = { text, "x" };
        // The nested braces make an object with one member, so the text is tried as a key as well
        // as a value.
        sample.extra = Json { { text, text } };
        samples.push_back(sample);
    }
    Sample full;
    full.score = 255;
    full.tags.clear();
    // Brackets, commas and quotes inside a key and a value must not be taken for structure when
    // the indented text is laid out.
    full.extra = Json::parse(R"({"n":-1.5e300,"i":-7,"u":18446744073709551615,"f":0.1,"o":{"b":[null,true,{},[],[[1]]],"a":""},
        "{[,:\"]}":"[{,:}]\\"})");
    full.inner = Inner { true, 4294967295u };
    samples.push_back(full);
    samples.push_back(Sample {});

    for (const Sample& sample : samples) {
        EXPECT_EQ(strict_json::to_compact(sample), json_compact(strict_json::to_json(sample))) << sample.name;
        EXPECT_EQ(strict_json::to_pretty(sample), json_pretty(strict_json::to_json(sample))) << sample.name;
    }
    // Inside a list the records sit one level deeper, which checks the indentation that the single
    // records above cannot.
    EXPECT_EQ(strict_json::to_compact(samples), json_compact(strict_json::to_json(samples)));
    EXPECT_EQ(strict_json::to_pretty(samples), json_pretty(strict_json::to_json(samples)));
    EXPECT_EQ(strict_json::to_pretty(std::vector<Sample> {}), "[]");
    // A member written by hand between the members before and after it.
    constexpr size_t NOTE = strict_json::field_index<Sample>("note");
    static_assert(NOTE == 2 && strict_json::field_index<Sample>("none") == strict_json::field_count_of<Sample>);
    for (const Sample& sample : samples) {
        std::string text = "{";
        bool first = true;
        // Fields 0 and 1, name and score, are always written, so the comma in front of the
        // hand-written `note` is right for every sample.
        strict_json::append_members_text<0, NOTE>(text, first, sample);
        text += R"(,"note":)";
        strict_json::append_compact(text, sample.note);
        // Ranges exclude their end: 0 to 2, then 3 to 6, with index 2 written by hand between
        // them. An overlap or gap would repeat or drop a member.
        strict_json::append_members_text<NOTE + 1, strict_json::field_count_of<Sample>>(text, first, sample);
        text += '}';
        EXPECT_EQ(text, strict_json::to_compact(sample)) << sample.name;
    }
    // Map keys go through escaping too: one holds a control character and one is invalid UTF-8.
    const std::map<std::string, std::optional<Inner>> map { { "b", Inner { false, 1 } }, { "a\x01", std::nullopt }, { "\xff", Inner {} } };
    EXPECT_EQ(strict_json::to_compact(map), json_compact(strict_json::to_json(map)));
    EXPECT_EQ(strict_json::to_compact(std::vector<double> { 0.5, 1e300, -0.0, 3 }), json_compact(strict_json::to_json(std::vector<double> { 0.5, 1e300, -0.0, 3 })));
}
