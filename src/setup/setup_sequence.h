#pragma once

// The one-time start-up sequence of the running application. The desktop
// layer runs its file work beside the building of the main window and the
// rest on the main thread once the window exists; only the tray step can
// fail it, and that failure ends the program.

#include "common/result.h"
#include "setup/console_lines.h"
#include "sidecar/sidecar_launch.h"

#include <functional>

namespace lumendesk {

// The steps, each supplied by its module. The migration, the skill runtime
// and the prompt documents answer an error text that the sequence prints;
// the others report on the console themselves.
struct SetupSteps {
    std::function<VoidResult()> run_startup_migration;
    std::function<VoidResult()> ensure_skill_runtime;
    std::function<VoidResult()> init_prompt_documents;
    std::function<void()> link_claude_skills_dir;
    // Starts the Python environment task in the background; never awaited.
    std::function<void()> start_python_environment_task;
    std::function<SetupFlow()> launch_api_sidecar;
    std::function<VoidResult()> build_tray;
    // Attaches the close confirmation to the window "main" when it exists.
    std::function<void()> attach_close_confirmation;
    ConsoleLines console;
};

// Writes "setup.started" and the log manifest, then runs the steps in the
// order above. When the server's command cannot be created the sequence ends
// there with success (no tray, no close confirmation); a tray error is
// returned as it came.
VoidResult run_setup_sequence(const SetupSteps& steps);

// The sequence in its two parts, run_setup_sequence being the one after the
// other: the file work ("setup.started", the log manifest, the migration,
// the skill runtime, the prompt documents and the link), which touches no
// window and cannot fail the start; then the Python task, the server, the
// tray and the close confirmation, with the sequence's outcome.
void run_setup_file_steps(const SetupSteps& steps);
VoidResult run_setup_launch_steps(const SetupSteps& steps);

} // namespace lumendesk
