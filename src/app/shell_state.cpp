/*
 * Makes the shared state with launcher and port sweeper already set, since sidecar_options()
 * dereferences both; tray, claim and application pointer start out empty.
 */
#include "app/shell_state.h"

#include "platform/link_opener_linux.h"

namespace lumendesk {

std::shared_ptr<ShellState> ShellState::create()
{
    auto state = std::make_shared<ShellState>();
    state->launcher = make_child_process_launcher();
    state->port_sweeper = make_port_sweeper();
    state->links = make_linux_link_opener();
    state->dialogs = make_message_dialogs();
    return state;
}

} // namespace lumendesk
