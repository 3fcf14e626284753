/*
 * Connects the listing and status commands to their implementations, which both receive the
 * running application's context.
 */
#include "dispatch/installed_skills_registration.h"

#include "dispatch/dispatcher.h"
#include "dispatch/invoke.h"
#include "skills_registry/skills_app_context.h"
#include "skills_registry/skills_commands.h"

namespace lumendesk {

void register_installed_skills_commands(CommandDispatcher& dispatcher)
{
    // The return type is written out because the two returns differ in type, which deduction would
    // reject.
    dispatcher.register_body("list_installed_skills", [](const CommandCall&) -> Result<OrderedJson> {
        auto listed = list_installed_skills_command(running_app_context());
        if (!listed)
            return listed.error();
        // The listing is already JSON text, so it is passed on as text instead of being parsed
        // into a tree.
        return copied_json_text_answer(*listed);
    });
    dispatcher.register_body("set_installed_skill_status", [](const CommandCall& call) {
        return set_installed_skill_status_command(running_app_context(), call.args.text("skillCode"),
                                                  call.args.text("nextStatus"));
    });
}

} // namespace lumendesk
