/*
 * Placeholder steps that do no setup work: one returns an error, the others write to the console.
 * The console functions are called unchecked, so an empty one would throw std::bad_function_call.
 */
#include "setup/pending_steps.h"

namespace lumendesk {

VoidResult ensure_skill_runtime_pending()
{
    return Error("skills runtime is not available yet");
}

void link_claude_skills_dir_pending(const ConsoleLines& console)
{
    console.err("[Skills] Failed to link the agent skills folder: not available yet");
}

void init_python_environment_task_pending(const ConsoleLines& console)
{
    console.out("[Python] Starting Python environment initialization...");
    console.err("[Python] ❌ Python environment setup failed: Python environment is not available yet");
    console.err("[Python] Application will continue without Python support");
}

} // namespace lumendesk
