/*
 * Reads typed values out of a command's JSON arguments for the facilities. The readers go through
 * find(), which folds missing and null into one null pointer; the optional readers and flag() turn
 * that into an empty value or the fallback, while the required ones turn it into the missing-key
 * error. A value of the wrong type is an error in both kinds.
 */
#include "facilities/facility_args.h"

#include <cmath>
#include <limits>

namespace lumendesk {

// Keeps a reference to the JSON but a copy of the key, so the arguments must outlive this object.
FacilityArgs::FacilityArgs(const Json& args, std::string_view key)
    : m_args(args)
    , m_key(key)
{
}

const Json* FacilityArgs::find(std::string_view name) const
{
    // Arguments that are not an object behave as if every member were absent.
    if (!m_args.is_object())
        return nullptr;
    auto found = m_args.find(name);
    if (found == m_args.end() || found->is_null())
        return nullptr;
    return &*found;
}

Error FacilityArgs::missing(std::string_view name) const
{
    return Error("command " + m_key + " missing required key " + std::string(name));
}

Error FacilityArgs::invalid(std::string_view name, std::string_view expected) const
{
    return Error("invalid args `" + std::string(name) + "` for command `" + m_key + "`: expected " + std::string(expected));
}

Result<std::string> FacilityArgs::text(std::string_view name) const
{
    auto value = optional_text(name);
    if (!value)
        return value.error();
    // The first test asks whether reading failed, this one whether the member was there.
    if (!*value)
        return missing(name);
    return std::move(**value);
}

Result<std::optional<std::string>> FacilityArgs::optional_text(std::string_view name) const
{
    const Json* value = find(name);
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string())
        return invalid(name, "a string");
    return std::optional<std::string>(value->get<std::string>());
}

Result<bool> FacilityArgs::flag(std::string_view name, bool fallback) const
{
    const Json* value = find(name);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        return invalid(name, "a boolean");
    return value->get<bool>();
}

Result<std::int64_t> FacilityArgs::integer(std::string_view name) const
{
    auto value = optional_integer(name);
    if (!value)
        return value.error();
    if (!*value)
        return missing(name);
    return **value;
}

Result<std::optional<std::int64_t>> FacilityArgs::optional_integer(std::string_view name) const
{
    const Json* value = find(name);
    if (!value)
        return std::optional<std::int64_t>();
    // An unsigned JSON number also counts as an integer, so one above the signed maximum is kept
    // out here; converting it would turn it negative.
    if (value->is_number_integer() && !(value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        return std::optional<std::int64_t>(value->get<std::int64_t>());
    if (value->is_number_float()) {
        double number = value->get<double>();
        // The range is tested before the cast, since casting a double that does not fit is
        // undefined. 3.0 is taken as 3, while 3.5 is refused.
        if (number > -9.2e18 && number < 9.2e18 && std::trunc(number) == number)
            return std::optional<std::int64_t>(static_cast<std::int64_t>(number));
    }
    return invalid(name, "an integer");
}

Result<std::vector<std::string>> FacilityArgs::texts(std::string_view name) const
{
    const Json* value = find(name);
    if (!value)
        return missing(name);
    if (!value->is_array())
        return invalid(name, "a list of strings");
    std::vector<std::string> out;
    // One item that is not a string rejects the whole list; an empty list is valid.
    for (const auto& item : *value) {
        if (!item.is_string())
            return invalid(name, "a list of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

} // namespace lumendesk
