/*
 * Gathers the registration of every group of command bodies into one call, so start-up needs a
 * single entry point.
 */
#include "dispatch/command_bodies.h"

#include "dispatch/installed_skills_registration.h"
#include "dispatch/private_config_registration.h"
#include "dispatch/python_registration.h"
#include "dispatch/registry_maintenance_registration.h"
#include "dispatch/shell_commands.h"
#include "dispatch/skill_import_registration.h"
#include "dispatch/skill_install_registration.h"

#include <utility>

namespace lumendesk {

void register_command_bodies(CommandDispatcher& dispatcher, SystemOpener open_with_system)
{
    register_shell_commands(dispatcher);
    register_installed_skills_commands(dispatcher);
    register_registry_maintenance_commands(dispatcher);
    register_skill_import_commands(dispatcher);
    register_skill_install_commands(dispatcher);
    register_python_commands(dispatcher);
    // The opener is used by this group alone, so it is moved into it; a call added below this one
    // must not use it again.
    register_private_config_commands(dispatcher, std::move(open_with_system));
}

} // namespace lumendesk
