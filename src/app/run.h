#pragma once

namespace lumendesk {

// Assembles and runs the application; ends the process with the exit code
// the application requested (0), or 101 when the start fails.
[[noreturn]] void run(int& argc, char**& argv);

} // namespace lumendesk
