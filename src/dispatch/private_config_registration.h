#pragma once

#include "skills_registry/private_config_commands.h"

namespace lumendesk {

class CommandDispatcher;

// Registers the bodies of the five private-configuration commands; the open
// command hands its target to `opener`.
void register_private_config_commands(CommandDispatcher& dispatcher, SystemOpener opener);

} // namespace lumendesk
