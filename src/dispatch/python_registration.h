#pragma once

namespace lumendesk {

class CommandDispatcher;

// Registers the bodies of get_python_path and setup_python_environment; they
// look up the program's resource directory (the executable's folder) on
// every call.
void register_python_commands(CommandDispatcher& dispatcher);

} // namespace lumendesk
