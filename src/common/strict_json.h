#pragma once

// A strict, streaming JSON reader for the records kept in our own files
// (skills registry, manifests, migration state) and the matching writer in
// declared field order.
//
// Declaring a record
// ------------------
// A record is a plain, default-constructible struct plus a specialisation of
// `strict_json::RecordFields` that names it (for messages) and lists its
// fields in declared order, which is both the key order when written and the
// element order of the array form:
//
//     struct Point {
//         std::uint32_t x = 0;                 // integer only: 1.0 is refused
//         double weight = 0;                   // integer or fraction
//         std::optional<std::string> label;    // absent or null -> nullopt
//         std::vector<std::string> tags;       // default: absent -> empty
//         Json extra;                          // any JSON value, null included
//     };
//     template <>
//     struct lumendesk::strict_json::RecordFields<Point> {
//         static constexpr std::string_view name = "Point";
//         static constexpr auto fields = std::tuple {
//             required_field("x", &Point::x),
//             required_field("weight", &Point::weight),
//             optional_field("label", &Point::label),
//             defaulted_field("tags", &Point::tags),
//             required_field("extra", &Point::extra),
//         };
//     };
//
// (Write the specialisation at namespace scope, after the struct; the record
// must be complete there.)
//
// Field kinds:
// - required_field: must be present; null is a type error unless the member
//   is a `Json`, where null is an ordinary value.
// - optional_field: the member is a std::optional; the key may be absent or
//   null, both meaning nullopt. Written as null when absent, or left out
//   altogether with `Absent::Omit`.
// - defaulted_field: may be absent (the member keeps the value the struct's
//   default constructor gave it) but not null.
//
// Reading and writing
// -------------------
//     Result<Point> point = strict_json::parse<Point>(text);   // whole text
//     Result<std::vector<Point>> list = strict_json::parse<std::vector<Point>>(text);
//     Result<Json> any = strict_json::parse_value(text);       // free value
//     std::string line = strict_json::to_compact(point.value());
//     std::string file = strict_json::to_pretty(point.value()); // 2 spaces, no final line feed
//     OrderedJson tree = strict_json::to_json(point.value());   // to embed elsewhere
//
// Value types: bool, std::string, unsigned integers (uint8_t ... uint64_t,
// range-checked, no fraction or exponent), double, Json (free value: objects
// sorted by key, a repeated key keeps its last value, integers stay
// integers), std::vector<T>, std::map<std::string, T> (written in ascending
// byte order; a repeated key keeps its last value), std::optional<T> (null ->
// nullopt) and other records. Another type is made readable by specialising
// `strict_json::Codec<T>` with `static bool read(Reader&, T&)` and
// `static OrderedJson write(const T&)`, built from the Reader's operations
// and read_object_members / read_array_elements.
//
// Rules (the reader works through the text once, in document order, so the
// first fault met is the one reported):
// - The text must be one value followed only by white space (space, tab,
//   line feed, carriage return); anything else is "trailing characters". A
//   leading byte-order mark is not white space and fails ("expected value").
// - Keys match exactly, case included, in any order, escapes resolved.
// - Unknown keys are skipped with their value (which must still be
//   well-formed) and may repeat; they are not kept.
// - A known key met a second time fails with "duplicate field `k`" as soon as
//   the key is read, before its value.
// - At the closing brace the first required key not met, in field order,
//   fails with "missing field `k`".
// - A wrong JSON type fails with "invalid type: <kind>, expected <what>", a
//   record being expected as "struct <name>". An integer out of range fails
//   with "invalid value: integer out of range, expected <what>".
// - Array form: an array holding every field's value in field order (null for
//   an absent optional) is read like the object. Fewer values fail with
//   "invalid length N, expected struct <name> with K elements" (N values
//   found); more values fail with "trailing characters". A record whose
//   RecordFields declare `static constexpr bool array_may_end_early = true;`
//   may leave out the values after its last required field (they keep their
//   defaults).
// - Nesting deeper than 128 arrays or objects fails with "recursion limit
//   exceeded".
// - Every message ends with " at line L column C": L counts lines from 1; C
//   counts the bytes of that line up to and including the one where reading
//   stopped (0 when it stopped at the start of a line, e.g. an empty text).
//   For a fault at a closing bracket (missing field, invalid length) that is
//   the bracket; for a duplicate key the key's closing quote; for a wrong
//   type the last byte of the offending scalar, or the opening bracket of an
//   offending array or object.
// - Messages name the fault and its position only and never repeat text
//   from the input (a configuration file may hold secrets); only our own
//   field names appear in them.

#include "common/json_text.h"
#include "common/result.h"

#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumendesk::strict_json {

// The cursor over one JSON text. Every reading operation returns false after
// recording the first fault; the caller then stops and returns error().
class Reader {
public:
    static constexpr int END = -1;
    static constexpr int MAX_DEPTH = 128;

    explicit Reader(std::string_view text) : m_text(text) {}

    // Skips white space and returns the next byte (without consuming it), or
    // END at the end of the text.
    int peek();
    // Consumes the byte that peek() returned.
    void advance() { ++m_pos; }

    // Opens the array or object whose bracket peek() returned (checking the
    // nesting depth); close() ends it again.
    bool open();
    void close() { --m_depth; }

    enum class Step { Item, End, Failed };
    // Inside an object: reads the next member's key (`first` tracks the comma
    // rules), or consumes the closing brace and returns End.
    Step next_member(bool& first, std::string& key);
    // The colon between a key and its value.
    bool member_colon();
    // Inside an array: moves to the next element, or consumes the closing
    // bracket and returns End.
    Step next_element(bool& first);
    // After the last element a record's array form expects: the closing
    // bracket, else "trailing characters".
    bool close_record_array();

    bool read_bool(bool& out);
    bool read_string(std::string& out);
    // An integer from 0 to `max`; `expected` describes that range in messages.
    bool read_unsigned(std::uint64_t max, std::string_view expected, std::uint64_t& out);
    bool read_number(double& out);
    // Any JSON value.
    bool read_value(Json& out);
    bool skip_value();
    // True (and consumed) when the next value is null.
    bool take_null(bool& was_null);

    // Records a fault described by `message`; `at_peeked` puts the position
    // on the byte peek() returned, otherwise just after the last consumed
    // byte. Always returns false.
    bool fail(std::string_view message, bool at_peeked = false);
    // Records "invalid type: <kind of the next value>, expected <expected>",
    // reading past the offending scalar first.
    bool invalid_type(std::string_view expected);
    // Only white space may remain.
    bool finish();

    const std::string& error() const { return m_error; }

private:
    struct NumberToken {
        size_t begin = 0;
        size_t end = 0;
        bool negative = false;
        bool integral = true;
    };
    // What comes before an item of an array or object: the closing bracket
    // (consumed: End) or, after the first item, a comma; `next` is then the
    // item's first byte.
    Step next_item(bool& first, char close, std::string_view end_of_text, std::string_view expected, int& next);
    bool scan_number(NumberToken& token);
    bool scan_literal(std::string_view rest);
    bool read_raw_string(std::string& out);
    bool read_value_at_depth(Json& out);
    bool fail_at(std::string_view message, size_t offset);

    std::string_view m_text;
    size_t m_pos = 0;
    int m_depth = 0;
    std::string m_error;
};

// Walks the object at the cursor (after peek() returned '{'): calls
// `on_member(key)` for every member, with the cursor after the key, so the
// callee reads the colon and the value (or refuses the key first). Stops at
// the first fault.
template <typename OnMember>
bool read_object_members(Reader& reader, OnMember&& on_member)
{
    if (!reader.open())
        return false;
    bool first = true;
    std::string key;
    while (true) {
        auto step = reader.next_member(first, key);
        if (step == Reader::Step::Failed)
            return false;
        if (step == Reader::Step::End)
            break;
        if (!on_member(static_cast<const std::string&>(key)))
            return false;
    }
    reader.close();
    return true;
}

// Walks the array at the cursor (after peek() returned '['): calls
// `on_element()` with the cursor at each element. Stops at the first fault.
template <typename OnElement>
bool read_array_elements(Reader& reader, OnElement&& on_element)
{
    if (!reader.open())
        return false;
    bool first = true;
    while (true) {
        auto step = reader.next_element(first);
        if (step == Reader::Step::Failed)
            return false;
        if (step == Reader::Step::End)
            break;
        if (!on_element())
            return false;
    }
    reader.close();
    return true;
}

// ----- Record declarations -------------------------------------------------

enum class Presence { Required, Optional, Defaulted };
// How an absent optional field is written.
enum class Absent { WriteNull, Omit };

template <typename Record, typename Member>
struct Field {
    std::string_view key;
    Member Record::*member;
    Presence presence;
    Absent absent = Absent::WriteNull;
};

template <typename Record, typename Member>
constexpr Field<Record, Member> required_field(std::string_view key, Member Record::*member)
{
    return { key, member, Presence::Required, Absent::WriteNull };
}

template <typename Record, typename Member>
constexpr Field<Record, std::optional<Member>> optional_field(std::string_view key, std::optional<Member> Record::*member,
                                                              Absent absent = Absent::WriteNull)
{
    return { key, member, Presence::Optional, absent };
}

template <typename Record, typename Member>
constexpr Field<Record, Member> defaulted_field(std::string_view key, Member Record::*member)
{
    return { key, member, Presence::Defaulted, Absent::WriteNull };
}

// Specialise for each record: `name` and `fields` (see the top of this file).
template <typename T>
struct RecordFields;

template <typename T>
concept Record = requires {
    { RecordFields<T>::name } -> std::convertible_to<std::string_view>;
    RecordFields<T>::fields;
};

// How one C++ type is read and written.
template <typename T>
struct Codec;

namespace detail {

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <typename T>
constexpr size_t field_count()
{
    return std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<T>::fields)>>;
}

template <typename T>
std::string struct_name()
{
    return "struct " + std::string(RecordFields<T>::name);
}

template <typename T, size_t... I>
int field_index(std::string_view key, std::index_sequence<I...>)
{
    int found = -1;
    ((found < 0 && std::get<I>(RecordFields<T>::fields).key == key ? (found = static_cast<int>(I), true) : false), ...);
    return found;
}

template <typename T, typename M>
bool read_field(Reader& reader, T& out, const Field<T, M>& field)
{
    return Codec<M>::read(reader, out.*(field.member));
}

template <typename T, size_t... I>
bool read_field_at(Reader& reader, T& out, size_t index, std::index_sequence<I...>)
{
    bool ok = true;
    ((index == I ? (ok = read_field(reader, out, std::get<I>(RecordFields<T>::fields)), true) : false), ...);
    return ok;
}

template <typename T, size_t... I>
int first_missing(const std::bitset<sizeof...(I)>& seen, std::index_sequence<I...>)
{
    int missing = -1;
    ((missing < 0 && !seen[I] && std::get<I>(RecordFields<T>::fields).presence == Presence::Required
          ? (missing = static_cast<int>(I), true)
          : false),
     ...);
    return missing;
}

template <typename T, size_t... I>
std::string_view key_at(size_t index, std::index_sequence<I...>)
{
    std::string_view key;
    ((index == I ? (key = std::get<I>(RecordFields<T>::fields).key, true) : false), ...);
    return key;
}

template <typename T>
bool read_record_object(Reader& reader, T& out)
{
    constexpr size_t N = field_count<T>();
    using Indices = std::make_index_sequence<N>;
    std::bitset<N> seen;
    bool read = read_object_members(reader, [&](const std::string& key) {
        int index = field_index<T>(key, Indices {});
        if (index < 0)
            return reader.member_colon() && reader.skip_value();
        if (seen[static_cast<size_t>(index)])
            return reader.fail("duplicate field `" + key + "`");
        seen[static_cast<size_t>(index)] = true;
        return reader.member_colon() && read_field_at(reader, out, static_cast<size_t>(index), Indices {});
    });
    if (!read)
        return false;
    int missing = first_missing<T>(seen, Indices {});
    if (missing >= 0)
        return reader.fail("missing field `" + std::string(key_at<T>(static_cast<size_t>(missing), Indices {})) + "`");
    return true;
}

template <typename T>
concept ShortArrayForm = RecordFields<T>::array_may_end_early;

// The fewest values the array form accepts: all of them, or, for a record
// that opts in with `array_may_end_early`, up to its last required field.
template <typename T, size_t... I>
constexpr size_t min_array_elements(std::index_sequence<I...>)
{
    if constexpr (!ShortArrayForm<T>) {
        return sizeof...(I);
    } else {
        size_t minimum = 0;
        ((std::get<I>(RecordFields<T>::fields).presence == Presence::Required ? (minimum = I + 1, 0) : 0), ...);
        return minimum;
    }
}

// `ended` tells that the closing bracket was consumed before the last field.
template <typename T, size_t... I>
bool read_record_elements(Reader& reader, T& out, bool& ended, std::index_sequence<I...> indices)
{
    constexpr size_t minimum = min_array_elements<T>(indices);
    bool first = true;
    size_t count = 0;
    auto element = [&](const auto& field) {
        if (ended)
            return true;
        auto step = reader.next_element(first);
        if (step == Reader::Step::Failed)
            return false;
        if (step == Reader::Step::End) {
            if (count >= minimum) {
                ended = true;
                return true;
            }
            return reader.fail("invalid length " + std::to_string(count) + ", expected " + struct_name<T>() + " with "
                               + std::to_string(sizeof...(I)) + " elements");
        }
        ++count;
        return read_field(reader, out, field);
    };
    return (element(std::get<I>(RecordFields<T>::fields)) && ...);
}

template <typename T>
bool read_record_array(Reader& reader, T& out)
{
    if (!reader.open())
        return false;
    bool ended = false;
    if (!read_record_elements(reader, out, ended, std::make_index_sequence<field_count<T>()> {}))
        return false;
    if (!ended && !reader.close_record_array())
        return false;
    reader.close();
    return true;
}

template <typename T, typename M>
void write_field(OrderedJson& object, const T& value, const Field<T, M>& field)
{
    const M& member = value.*(field.member);
    if constexpr (is_optional<M>) {
        if (!member && field.absent == Absent::Omit)
            return;
    }
    object.emplace(std::string(field.key), Codec<M>::write(member));
}

// A codec that writes its compact text itself; any other is written as
// the text of its tree.
template <typename T>
concept WritesText = requires(std::string& out, const T& value) { Codec<T>::write_text(out, value); };

template <typename T>
void write_text(std::string& out, const T& value)
{
    if constexpr (WritesText<T>)
        Codec<T>::write_text(out, value);
    else
        out += json_compact(Codec<T>::write(value));
}

template <typename T, typename M>
void write_field_text(std::string& out, bool& first, const T& value, const Field<T, M>& field)
{
    const M& member = value.*(field.member);
    if constexpr (is_optional<M>) {
        if (!member && field.absent == Absent::Omit)
            return;
    }
    if (!first)
        out += ',';
    first = false;
    append_compact_string(out, field.key);
    out += ':';
    write_text(out, member);
}

} // namespace detail

// ----- Codecs --------------------------------------------------------------

template <typename T>
    requires Record<T>
struct Codec<T> {
    static bool read(Reader& reader, T& out)
    {
        int next = reader.peek();
        if (next == '{')
            return detail::read_record_object(reader, out);
        if (next == '[')
            return detail::read_record_array(reader, out);
        return reader.invalid_type(detail::struct_name<T>());
    }
    static OrderedJson write(const T& value)
    {
        OrderedJson object = OrderedJson::object();
        std::apply([&](const auto&... field) { (detail::write_field(object, value, field), ...); }, RecordFields<T>::fields);
        return object;
    }
    static void write_text(std::string& out, const T& value)
    {
        out += '{';
        bool first = true;
        std::apply([&](const auto&... field) { (detail::write_field_text(out, first, value, field), ...); }, RecordFields<T>::fields);
        out += '}';
    }
};

template <>
struct Codec<bool> {
    static bool read(Reader& reader, bool& out) { return reader.read_bool(out); }
    static OrderedJson write(bool value) { return value; }
    static void write_text(std::string& out, bool value) { out += value ? "true" : "false"; }
};

template <>
struct Codec<std::string> {
    static bool read(Reader& reader, std::string& out) { return reader.read_string(out); }
    static OrderedJson write(const std::string& value) { return value; }
    static void write_text(std::string& out, const std::string& value) { append_compact_string(out, value); }
};

template <typename T>
    requires(std::unsigned_integral<T> && !std::same_as<T, bool>)
struct Codec<T> {
    static bool read(Reader& reader, T& out)
    {
        constexpr std::uint64_t max = std::numeric_limits<T>::max();
        static const std::string expected = "an integer from 0 to " + std::to_string(max);
        std::uint64_t value = 0;
        if (!reader.read_unsigned(max, expected, value))
            return false;
        out = static_cast<T>(value);
        return true;
    }
    static OrderedJson write(T value) { return static_cast<std::uint64_t>(value); }
    static void write_text(std::string& out, T value) { out += std::to_string(static_cast<std::uint64_t>(value)); }
};

template <>
struct Codec<double> {
    static bool read(Reader& reader, double& out) { return reader.read_number(out); }
    static OrderedJson write(double value) { return value; }
};

template <>
struct Codec<Json> {
    static bool read(Reader& reader, Json& out) { return reader.read_value(out); }
    static OrderedJson write(const Json& value) { return OrderedJson(value); }
    // The tree keeps its keys sorted, which is the order the converted tree
    // would write them in.
    static void write_text(std::string& out, const Json& value) { append_compact_json(out, value); }
};

template <typename T>
struct Codec<std::optional<T>> {
    static bool read(Reader& reader, std::optional<T>& out)
    {
        bool was_null = false;
        if (!reader.take_null(was_null))
            return false;
        if (was_null) {
            out.reset();
            return true;
        }
        out.emplace();
        return Codec<T>::read(reader, *out);
    }
    static OrderedJson write(const std::optional<T>& value)
    {
        if (!value)
            return nullptr;
        return Codec<T>::write(*value);
    }
    static void write_text(std::string& out, const std::optional<T>& value)
    {
        if (value)
            detail::write_text(out, *value);
        else
            out += "null";
    }
};

template <typename T>
struct Codec<std::vector<T>> {
    static bool read(Reader& reader, std::vector<T>& out)
    {
        if (reader.peek() != '[')
            return reader.invalid_type("a sequence");
        out.clear();
        return read_array_elements(reader, [&] {
            T element {};
            if (!Codec<T>::read(reader, element))
                return false;
            out.push_back(std::move(element));
            return true;
        });
    }
    static OrderedJson write(const std::vector<T>& value)
    {
        OrderedJson array = OrderedJson::array();
        for (const auto& element : value)
            array.push_back(Codec<T>::write(element));
        return array;
    }
    static void write_text(std::string& out, const std::vector<T>& value)
    {
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i > 0)
                out += ',';
            detail::write_text(out, value[i]);
        }
        out += ']';
    }
};

template <typename T>
struct Codec<std::map<std::string, T>> {
    static bool read(Reader& reader, std::map<std::string, T>& out)
    {
        if (reader.peek() != '{')
            return reader.invalid_type("a map");
        out.clear();
        return read_object_members(reader, [&](const std::string& key) {
            T element {};
            if (!reader.member_colon() || !Codec<T>::read(reader, element))
                return false;
            out.insert_or_assign(key, std::move(element)); // a repeated key keeps its last value
            return true;
        });
    }
    static OrderedJson write(const std::map<std::string, T>& value)
    {
        OrderedJson object = OrderedJson::object();
        for (const auto& [key, element] : value)
            object.emplace(key, Codec<T>::write(element));
        return object;
    }
    static void write_text(std::string& out, const std::map<std::string, T>& value)
    {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : value) {
            if (!first)
                out += ',';
            first = false;
            append_compact_string(out, key);
            out += ':';
            detail::write_text(out, element);
        }
        out += '}';
    }
};

// ----- Parts of a record's text ---------------------------------------------

// The position of the field named `key` in T's declared order, or the
// number of fields when none is.
template <typename T>
    requires Record<T>
constexpr size_t field_index(std::string_view key)
{
    return std::apply(
        [key](const auto&... field) {
            size_t index = 0;
            size_t found = sizeof...(field);
            ((field.key == key && found == sizeof...(field) ? (found = index++) : index++), ...);
            return found;
        },
        RecordFields<T>::fields);
}

template <typename T>
    requires Record<T>
inline constexpr size_t field_count_of = detail::field_count<T>();

// Appends the members of fields First to Last - 1 as write_text writes them
// between the record's braces, so a writer can put a member of its own in
// between; `first` says whether no member has been written before them.
template <size_t First, size_t Last, typename T>
    requires(Record<T> && First <= Last && Last <= detail::field_count<T>())
void append_members_text(std::string& out, bool& first, const T& value)
{
    [&]<size_t... I>(std::index_sequence<I...>) {
        (detail::write_field_text(out, first, value, std::get<First + I>(RecordFields<T>::fields)), ...);
    }(std::make_index_sequence<Last - First> {});
}

// ----- Entry points --------------------------------------------------------

// Reads the whole text as one T (white space may surround it).
template <typename T>
Result<T> parse(std::string_view text)
{
    Reader reader(text);
    T value {};
    if (!Codec<T>::read(reader, value) || !reader.finish())
        return Error(reader.error());
    return value;
}

// Reads the whole text as one free JSON value.
Result<Json> parse_value(std::string_view text);

// The value as a JSON tree with record keys in declared order.
template <typename T>
OrderedJson to_json(const T& value)
{
    return Codec<T>::write(value);
}

// No white space at all; the text of to_json(value), written without the
// tree.
template <typename T>
std::string to_compact(const T& value)
{
    std::string text;
    detail::write_text(text, value);
    return text;
}

// to_compact's text appended to `out`.
template <typename T>
void append_compact(std::string& out, const T& value)
{
    detail::write_text(out, value);
}

// Two spaces per level, "key": value, [] and {} when empty, no final line feed.
template <typename T>
std::string to_pretty(const T& value)
{
    // Indented from the compact text: the tree of a registry of 20,000
    // skills took most of the time its save took.
    return pretty_json_text(to_compact(value));
}

} // namespace lumendesk::strict_json
