#pragma once

namespace lumendesk {

class CommandDispatcher;

// Registers the bodies of list_installed_skills and set_installed_skill_status.
void register_installed_skills_commands(CommandDispatcher& dispatcher);

} // namespace lumendesk
