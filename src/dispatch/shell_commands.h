#pragma once

#include <string_view>

namespace lumendesk {

class CommandDispatcher;

// The processor architecture the program is built for, in lower case.
std::string_view desktop_arch();

std::string greeting_for(std::string_view name);

// Registers the bodies of the shell's own commands: greet, get_desktop_arch,
// quit_application and set_always_on_top.
void register_shell_commands(CommandDispatcher& dispatcher);

} // namespace lumendesk
