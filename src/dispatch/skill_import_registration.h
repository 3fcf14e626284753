#pragma once

namespace lumendesk {

class CommandDispatcher;

// Registers the bodies of preview_skill_import and rename_skill_import_preview.
void register_skill_import_commands(CommandDispatcher& dispatcher);

} // namespace lumendesk
