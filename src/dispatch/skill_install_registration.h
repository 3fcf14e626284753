#pragma once

namespace lumendesk {

class CommandDispatcher;

// Registers the bodies of install_skill_import, uninstall_installed_skill
// and install_remote_skill (the last one runs as a task).
void register_skill_install_commands(CommandDispatcher& dispatcher);

} // namespace lumendesk
