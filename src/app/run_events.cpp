#include "app/run_events.h"

#include "app/shell_state.h"
#include "common/child_groups.h"

namespace lumendesk {

void handle_run_event(AppHandle&, const RunEvent& event, ShellState& shell)
{
    switch (event.kind) {
    case RunEventKind::Exit:
        // The programs the skills and the Python environment run (pip, the
        // validator) and their helpers end with us, before the server.
        end_child_programs();
        // A server still being started is started first, so the clean-up
        // below finds it and no server outlives the program.
        if (shell.sidecar_launch.valid())
            shell.sidecar_launch.wait();
        cleanup_api_sidecar_on_exit(shell.sidecar, shell.sidecar_options());
        // A start from now on is a first start again.
        shell.instance.reset();
        break;
    case RunEventKind::Ready:
        break;
    }
}

} // namespace lumendesk
