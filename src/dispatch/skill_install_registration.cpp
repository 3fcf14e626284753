/*
 * Binds the commands that install and uninstall skills to the functions that do the work. The
 * lambdas capture nothing and fetch the running app context when a command arrives, not at
 * registration.
 */
#include "dispatch/skill_install_registration.h"

#include "dispatch/dispatcher.h"
#include "skills_registry/remote_install.h"
#include "skills_registry/skill_install.h"
#include "skills_registry/skill_uninstall.h"
#include "skills_registry/skills_app_context.h"

namespace lumendesk {

void register_skill_install_commands(CommandDispatcher& dispatcher)
{
    dispatcher.register_body("install_skill_import", [](const CommandCall& call) {
        return install_skill_import_command(running_app_context(), call.args.text("importToken"),
                                            call.args.boolean("replaceExisting"));
    });
    dispatcher.register_body("uninstall_installed_skill", [](const CommandCall& call) {
        return uninstall_installed_skill_command(running_app_context(), call.args.text("skillCode"));
    });
    dispatcher.register_body("install_remote_skill", [](const CommandCall& call) {
        // The version goes through the optional reader, unlike the address before it, so absence
        // reaches the install function as a case of its own.
        return install_remote_skill_command(running_app_context(), call.args.text("packageUrl"),
                                            call.args.optional_text("expectedVersion"));
    });
}

} // namespace lumendesk
