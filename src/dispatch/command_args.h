#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "dispatch/command_table.h"
#include "dispatch/payload.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumendesk {

// The payload arguments of one call, read and type-checked in table order.
// Bodies only ask for keys their command declares; asking for another one is
// a bug.
class CommandArgs {
public:
    const std::string& text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    // A list of form inputs: an array of objects with the text members
    // `file`, `path` and `value` (already checked).
    const Json& json(std::string_view key) const;

    void set(std::string_view key, Json value);

private:
    const Json* find(std::string_view key) const;
    std::vector<std::pair<std::string, Json>> m_values; // optional arguments without a value are absent
};

// Reads the payload arguments of `command`. The first failing argument gives
// "invalid args `{key}` for command `{name}`: {reason}".
Result<CommandArgs> read_command_args(const CommandEntry& command, const Payload& payload);

// The reader's description of a JSON value of the wrong type, for example
// "invalid type: string \"true\", expected a boolean".
std::string json_type_mismatch(const Json& value, std::string_view expected);

} // namespace lumendesk
