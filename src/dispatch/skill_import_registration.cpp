/*
 * Binds the commands that preview, rename and discard a skill import to the functions that do the
 * work. The lambdas capture nothing: they ask for the running app context when a command arrives,
 * so registering them needs no context, and they read the arguments by name.
 */
#include "dispatch/skill_import_registration.h"

#include "dispatch/dispatcher.h"
#include "skills_registry/import_preview.h"
#include "skills_registry/skills_app_context.h"

namespace lumendesk {

void register_skill_import_commands(CommandDispatcher& dispatcher)
{
    dispatcher.register_body("preview_skill_import", [](const CommandCall& call) {
        return preview_skill_import_command(running_app_context(), call.args.text("sourcePath"));
    });
    dispatcher.register_body("rename_skill_import_preview", [](const CommandCall& call) {
        return rename_skill_import_preview_command(running_app_context(), call.args.text("importToken"),
                                                   call.args.text("newSkillCode"));
    });
    dispatcher.register_body("discard_skill_import_preview", [](const CommandCall& call) {
        return discard_skill_import_preview_command(running_app_context(), call.args.text("importToken"));
    });
}

} // namespace lumendesk
