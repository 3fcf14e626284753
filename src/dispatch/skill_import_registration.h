#pragma once

namespace lumendesk {

class CommandDispatcher;

// Registers the bodies of preview_skill_import, rename_skill_import_preview
// and discard_skill_import_preview.
void register_skill_import_commands(CommandDispatcher& dispatcher);

} // namespace lumendesk
