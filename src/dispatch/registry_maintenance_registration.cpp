/*
 * Connects the refresh, inspect and repair commands to their implementations; refresh and repair
 * work with the running application's context, while inspect is called without it.
 */
#include "dispatch/registry_maintenance_registration.h"

#include "dispatch/dispatcher.h"
#include "dispatch/invoke.h"
#include "skills_registry/registry_maintenance_commands.h"
#include "skills_registry/skills_app_context.h"

namespace lumendesk {

void register_registry_maintenance_commands(CommandDispatcher& dispatcher)
{
    dispatcher.register_body("refresh_installed_skills_registry", [](const CommandCall& call) -> Result<OrderedJson> {
        // The source type is optional: when the page leaves it out or sends null, the command
        // receives an empty optional rather than an empty string.
        auto listed = refresh_installed_skills_registry_command(running_app_context(), call.args.optional_text("defaultSourceTypeForNew"));
        if (!listed)
            return listed.error();
        // Like the plain listing, a refresh answers with finished JSON text.
        return copied_json_text_answer(*listed);
    });
    dispatcher.register_body("inspect_installed_skills_consistency",
                             [](const CommandCall&) -> Result<OrderedJson> { return inspect_installed_skills_consistency_command(); });
    dispatcher.register_body("repair_installed_skills_registry", [](const CommandCall&) -> Result<OrderedJson> {
        return repair_installed_skills_registry_command(running_app_context());
    });
}

} // namespace lumendesk
