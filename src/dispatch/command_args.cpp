/*
 * Turns the payload of a call into the arguments its command declares, and gives the command typed
 * access to them. read_command_args walks the declarations, checks each value found and stores it
 * with set; the getters then look it up by key and rely on that check instead of repeating it. The
 * first argument that fails, in order of declaration, ends the reading with an error that names
 * the key and the command. Payload members that are not declared are ignored.
 */
#include "dispatch/command_args.h"

#include <cassert>
#include <fmt/format.h>

namespace lumendesk {

namespace {

// Scalars are shown with their value, arrays and objects by kind alone, which keeps the error
// short whatever they hold.
std::string describe(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string: return fmt::format("string \"{}\"", value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "bytes";
    case Json::value_t::discarded: break;
    }
    return "value";
}

std::string_view expected_of(ArgumentType type)
{
    switch (type) {
    case ArgumentType::Text: return "a string";
    case ArgumentType::Boolean: return "a boolean";
    case ArgumentType::FormInputList: return "a sequence";
    case ArgumentType::None: break;
    }
    return "a value";
}

// Checks one element of a form-input list: an object with three text members.
std::optional<std::string> check_form_input(const Json& element)
{
    // Members are checked in the order file, path, value, and the first failure is reported. Empty
    // strings pass, and so do extra members.
    if (!element.is_object())
        return json_type_mismatch(element, "struct SkillPrivateConfigFormInput");
    for (const char* field : { "file", "path", "value" }) {
        auto member = element.find(field);
        if (member == element.end())
            return fmt::format("missing field `{}`", field);
        if (!member->is_string())
            return json_type_mismatch(*member, "a string");
    }
    return std::nullopt;
}

// None when the value has the declared type, else the reader's text.
std::optional<std::string> check_type(const Json& value, ArgumentType type)
{
    switch (type) {
    case ArgumentType::Text:
        return value.is_string() ? std::nullopt : std::optional(json_type_mismatch(value, expected_of(type)));
    case ArgumentType::Boolean:
        return value.is_boolean() ? std::nullopt : std::optional(json_type_mismatch(value, expected_of(type)));
    case ArgumentType::FormInputList:
        if (!value.is_array())
            return json_type_mismatch(value, expected_of(type));
        // An empty list passes; otherwise the first bad element decides the error, which does not
        // say at which index it stood.
        for (const Json& element : value) {
            if (auto failure = check_form_input(element))
                return failure;
        }
        return std::nullopt;
    // No type is declared, so whatever value was sent is accepted.
    case ArgumentType::None: break;
    }
    return std::nullopt;
}

Error invalid_args(std::string_view key, std::string_view command, std::string_view reason)
{
    return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

} // namespace

// The number 5 where text is expected gives "invalid type: integer `5`, expected a string".
std::string json_type_mismatch(const Json& value, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// Null means the key was not stored. Otherwise the pointer leads into this object and must not
// outlive it.
const Json* CommandArgs::find(std::string_view key) const
{
    for (const auto& [name, value] : m_values) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

// The key must be declared as a Required Text argument, which makes sure that a string was stored.
// The reference points into this object, so the caller copies the text to keep it longer.
const std::string& CommandArgs::text(std::string_view key) const
{
    const Json* value = find(key);
    assert(value && value->is_string() && "text argument not declared by the command");
    return value->get_ref<const std::string&>();
}

// Empty both when the key was left out and when it was sent as null, because read_command_args
// stores neither.
std::optional<std::string> CommandArgs::optional_text(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    assert(value->is_string() && "optional text argument not declared by the command");
    return value->get<std::string>();
}

bool CommandArgs::boolean(std::string_view key) const
{
    const Json* value = find(key);
    assert(value && value->is_boolean() && "boolean argument not declared by the command");
    return value->get<bool>();
}

// Gives the value in whatever type it was stored, which suits lists and arguments without a
// declared type. An optional argument that was left out must not be asked for here.
const Json& CommandArgs::json(std::string_view key) const
{
    const Json* value = find(key);
    assert(value && "argument not declared by the command");
    return *value;
}

// Appends without looking for the key. If it is set twice, find stops at the first, so the earlier
// value is the one read.
void CommandArgs::set(std::string_view key, Json value)
{
    m_values.emplace_back(std::string(key), std::move(value));
}

Result<CommandArgs> read_command_args(const CommandEntry& command, const Payload& payload)
{
    CommandArgs args;
    for (const ArgumentEntry& argument : command.arguments) {
        // These two kinds take nothing from the payload. A command that declares no others
        // therefore accepts a payload of any shape, as the checks on the payload come after this
        // line.
        if (argument.kind == ArgumentKind::AppHandle || argument.kind == ArgumentKind::Window)
            continue;
        if (std::holds_alternative<BytesPayload>(payload)) {
            return invalid_args(argument.key, command.name,
                fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command.name, argument.key));
        }
        const Json& object = std::get<Json>(payload);
        if (!object.is_object())
            return invalid_args(argument.key, command.name, json_type_mismatch(object, "a map"));
        auto member = object.find(argument.key);
        // Null counts as absent for an Optional argument only. A Required text sent as null goes
        // on to the type check and fails with "invalid type: null, expected a string".
        const bool absent = member == object.end() || (argument.kind == ArgumentKind::Optional && member->is_null());
        if (absent) {
            if (argument.kind == ArgumentKind::Required)
                return invalid_args(argument.key, command.name, fmt::format("command {} missing required key {}", command.name, argument.key));
            continue;
        }
        // Has to come before set, since the getters take the stored type for granted.
        if (auto failure = check_type(*member, argument.type))
            return invalid_args(argument.key, command.name, *failure);
        args.set(argument.key, *member);
    }
    return args;
}

} // namespace lumendesk
