#pragma once

#include "common/result.h"

namespace lumendesk {

class AppHandle;
struct ShellState;

// The start-up sequence's file work (the log manifest, the migration of
// earlier data, the skills folders, the prompt documents): it needs no
// window, and runs on a thread of its own while the main window is built.
void setup_files();

// The rest of the one-time start-up sequence, run on the main thread once the
// main window exists and the file work is done. An error ends the program
// ("Failed to setup app: {}", exit 101).
VoidResult setup_app(AppHandle& app, ShellState& shell);

} // namespace lumendesk
