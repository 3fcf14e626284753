#include "app/commands.h"

#include "dispatch/installed_skills_registration.h"
#include "dispatch/registry_maintenance_registration.h"
#include "dispatch/shell_commands.h"

namespace lumendesk {

void register_command_bodies(CommandDispatcher& dispatcher)
{
    register_shell_commands(dispatcher);
    register_installed_skills_commands(dispatcher);
    register_registry_maintenance_commands(dispatcher);
    // The skills and Python command bodies are registered here by their modules.
}

} // namespace lumendesk
