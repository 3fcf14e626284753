#include "app/run_events.h"

#include "app/shell_state.h"

namespace lumendesk {

void handle_run_event(AppHandle&, const RunEvent& event, ShellState& shell)
{
    switch (event.kind) {
    case RunEventKind::Exit:
        cleanup_api_sidecar_on_exit(shell.sidecar, shell.sidecar_options());
        // A start from now on is a first start again.
        shell.instance.reset();
        break;
    case RunEventKind::Ready:
        break;
    }
}

} // namespace lumendesk
