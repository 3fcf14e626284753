#pragma once

namespace lumendesk {

class CommandDispatcher;

// Registers the bodies of refresh_installed_skills_registry,
// inspect_installed_skills_consistency and repair_installed_skills_registry.
void register_registry_maintenance_commands(CommandDispatcher& dispatcher);

} // namespace lumendesk
