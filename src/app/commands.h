#pragma once

namespace lumendesk {

class CommandDispatcher;

// The command dispatch's bodies, registered once at start-up. Commands whose
// module has not registered a body answer that they are not available yet.
void register_command_bodies(CommandDispatcher& dispatcher);

} // namespace lumendesk
