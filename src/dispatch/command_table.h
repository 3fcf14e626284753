#pragma once

#include <span>
#include <string_view>

namespace lumendesk {

enum class ArgumentKind {
    AppHandle, // injected: the application handle
    Window,    // injected: the window hosting the calling page
    Required,  // payload member that must be present
    Optional,  // payload member; missing or null means no value
};

enum class ArgumentType { None, Text, Boolean, FormInputList };

struct ArgumentEntry {
    std::string_view key; // camelCase payload key (empty for injected ones)
    ArgumentKind kind;
    ArgumentType type = ArgumentType::None;
};

enum class RunMode {
    Inline, // on the calling thread, at once (bodies that never wait)
    Task,   // on a worker of the asynchronous runtime
    Queued, // on the skills queue: one worker, in the order of the messages
};

struct CommandEntry {
    std::string_view name;
    RunMode mode;
    std::span<const ArgumentEntry> arguments; // in reading order
};

// The commands the web interface can call, in table order.
std::span<const CommandEntry> command_table();

// The command named exactly `name` (byte for byte, case-sensitive), or
// nullptr: a binary search over the names.
const CommandEntry* find_command(std::string_view name);

} // namespace lumendesk
