/*
 * Binds the two Python commands to their implementations; the table runs the path lookup inline
 * and the environment setup as a task on a worker.
 */
#include "dispatch/python_registration.h"

#include "common/paths.h"
#include "dispatch/dispatcher.h"
#include "python_env/python_commands.h"

namespace lumendesk {

void register_python_commands(CommandDispatcher& dispatcher)
{
    dispatcher.register_body("get_python_path", [](const CommandCall&) { return get_python_path_command(executable_dir()); });
    dispatcher.register_body("setup_python_environment",
                             [](const CommandCall&) { return setup_python_environment_command(executable_dir()); });
}

} // namespace lumendesk
