#include "app/commands.h"

#include "dispatch/shell_commands.h"

namespace lumendesk {

void register_command_bodies(CommandDispatcher& dispatcher)
{
    register_shell_commands(dispatcher);
    // The skills and Python command bodies are registered here by their modules.
}

} // namespace lumendesk
