/*
 * Binds the private-configuration commands to functions that take the skill code from the checked
 * arguments; only the open command carries extra state, the opener.
 */
#include "dispatch/private_config_registration.h"

#include "dispatch/dispatcher.h"

#include <utility>

namespace lumendesk {

void register_private_config_commands(CommandDispatcher& dispatcher, SystemOpener opener)
{
    dispatcher.register_body("get_installed_skill_private_config_status", [](const CommandCall& call) {
        return get_installed_skill_private_config_status(call.args.text("skillCode"));
    });
    dispatcher.register_body("init_installed_skill_private_config", [](const CommandCall& call) {
        return init_installed_skill_private_config(call.args.text("skillCode"));
    });
    dispatcher.register_body("get_installed_skill_private_config_form", [](const CommandCall& call) {
        return get_installed_skill_private_config_form(call.args.text("skillCode"));
    });
    dispatcher.register_body("save_installed_skill_private_config_form", [](const CommandCall& call) {
        // The list is passed on as JSON; the argument reader has already checked its shape against
        // the table's FormInputList type.
        return save_installed_skill_private_config_form(call.args.text("skillCode"), call.args.json("values"));
    });
    // The lambda owns the opener, because the parameter is gone by the time a call arrives. It is
    // not moved out again, so it serves repeated calls.
    dispatcher.register_body("open_installed_skill_private_config", [opener = std::move(opener)](const CommandCall& call) {
        return open_installed_skill_private_config(call.args.text("skillCode"), opener);
    });
}

} // namespace lumendesk
