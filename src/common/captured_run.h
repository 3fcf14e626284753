#pragma once

#include "common/result.h"

#include <chrono>
#include <string>
#include <vector>

namespace lumendesk {

// What a finished child left behind: both output streams whole and its wait
// status (as waitpid gives it).
struct CapturedRun {
    std::string standard_output;
    std::string standard_error;
    int wait_status = 0;
};

// Runs `program` (a path, or a bare name looked up through PATH) with the
// arguments, inheriting our environment and working folder, with standard
// input from /dev/null, no other descriptor of ours, and a process group of
// its own. Both output streams are read at the same time until the child has
// closed them and exited. When that takes longer than `time_limit`, the whole
// process group is killed and the call fails with a text naming the limit.
// Other failures carry the system's reason (for example a program that
// cannot be executed).
Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds time_limit);

} // namespace lumendesk
