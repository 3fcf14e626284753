#include "app/run_events.h"

namespace lumendesk {

void handle_run_event(AppHandle&, const RunEvent& event)
{
    switch (event.kind) {
    case RunEventKind::Exit:
        // The local API server's clean-up (stop the process, free its port)
        // runs here once the server module is wired in.
        break;
    case RunEventKind::Ready:
        break;
    }
}

} // namespace lumendesk
