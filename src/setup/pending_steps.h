#pragma once

// Stand-ins for setup steps whose modules are not part of the program yet.
// Each one fails the way its real step reports a failure, so the sequence
// runs in its final order and the console says what is missing.

#include "common/result.h"
#include "setup/console_lines.h"

namespace lumendesk {

VoidResult ensure_skill_runtime_pending();
// Reports on the console itself, like the real link step.
void link_claude_skills_dir_pending(const ConsoleLines& console);
// The body of the background task; prints its start and its failure.
void init_python_environment_task_pending(const ConsoleLines& console);

} // namespace lumendesk
