#pragma once

#include "skills_registry/private_config_commands.h"

namespace lumendesk {

class CommandDispatcher;

// Registers the body of every command of the table, once at start-up; the
// open command of the private configuration hands its target to
// `open_with_system` (the desktop's default program for a path).
void register_command_bodies(CommandDispatcher& dispatcher, SystemOpener open_with_system);

} // namespace lumendesk
