#pragma once

namespace lumendesk {

class AppHandle;

enum class RunEventKind {
    Ready, // windows created, setup sequence run
    Exit,  // the event loop has ended; the process ends after this
};

struct RunEvent {
    RunEventKind kind;
    int exit_code = 0; // for Exit
};

// Called on the main thread for every run event.
void handle_run_event(AppHandle& app, const RunEvent& event);

} // namespace lumendesk
