/*
 * Moves values between the text of form fields and a JSON document addressed by dotted paths such
 * as "a.b". json_value_text reads a value as text, form_text_to_json picks a JSON type for entered
 * text, and set_json_path stores a value. Reading and storing share path_keys, which knows no
 * escape, so a key that contains a dot cannot be addressed. Text may change on the way through:
 * "007" is stored as the number 7.
 */
#include "skills_registry/private_config_values.h"

#include "common/white_space.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumendesk {

namespace {

// Gives at least one key, which set_json_path relies on for keys.back(): an empty path gives one
// empty key.
std::vector<std::string> path_keys(std::string_view path)
{
    std::vector<std::string> keys;
    while (true) {
        size_t dot = path.find('.');
        keys.emplace_back(path.substr(0, dot));
        if (dot == std::string_view::npos)
            return keys;
        path.remove_prefix(dot + 1);
    }
}

// Only `text` is folded, so `lower` must already be in lower case.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// An optional sign and one or more decimal digits, nothing else.
std::optional<Json> decimal_integer(std::string_view text)
{
    bool negative = false;
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt; // beyond the unsigned 64-bit range
    constexpr std::uint64_t SIGNED_MAX = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        // The negative side reaches one further than the positive. "-9223372036854775808" is
        // returned as INT64_MIN directly, since its magnitude does not fit the signed type to be
        // negated.
        if (magnitude > SIGNED_MAX + 1)
            return std::nullopt;
        return Json(magnitude == SIGNED_MAX + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude));
    }
    if (magnitude <= SIGNED_MAX)
        return Json(static_cast<std::int64_t>(magnitude));
    // Only values above INT64_MAX, up to 18446744073709551615, are held as unsigned.
    return Json(magnitude);
}

} // namespace

std::string json_value_text(const Json& document, std::string_view path)
{
    const Json* value = &document;
    for (const std::string& key : path_keys(path)) {
        // A path that leads nowhere gives the same empty text as a stored empty string.
        if (!value->is_object())
            return {};
        auto member = value->find(key);
        if (member == value->end())
            return {};
        value = &*member;
    }
    if (value->is_string())
        return value->get<std::string>();
    // Other types appear as JSON: true gives "true", and a stored null gives "null".
    return json_compact(*value);
}

Json form_text_to_json(std::string_view text)
{
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty())
        return Json("");
    if (equals_ignoring_ascii_case(trimmed, "true"))
        return Json(true);
    if (equals_ignoring_ascii_case(trimmed, "false"))
        return Json(false);
    if (auto number = decimal_integer(trimmed))
        return *number;
    // The untrimmed text is kept, so " abc " retains its spaces. Fractions such as "1.5" and
    // integers out of range also end here as strings.
    return Json(std::string(text));
}

void set_json_path(Json& document, std::string_view path, Json value)
{
    if (!document.is_object())
        document = Json::object();
    std::vector<std::string> keys = path_keys(path);
    Json* current = &document;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        // A missing key is inserted as null and then made an object, and a plain value in the way
        // is replaced: storing 2 at "a.b" in {"a":1} gives {"a":{"b":2}}. Objects already on the
        // path keep their other members.
        Json& member = (*current)[keys[i]];
        if (!member.is_object())
            member = Json::object();
        current = &member;
    }
    (*current)[keys.back()] = std::move(value);
}

} // namespace lumendesk
