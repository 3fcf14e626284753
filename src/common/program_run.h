#pragma once

#include "common/child_groups.h"
#include "common/process_exit.h"
#include "common/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumendesk {

// One run of a program whose output the core judges once it has ended.
struct ProgramRun {
    std::filesystem::path program; // a path, or a bare name looked up through PATH
    std::vector<std::string> arguments;
    // Added to the inherited environment, replacing variables of the same name.
    std::vector<std::pair<std::string, std::string>> environment_additions;
    // None: wait as long as the program runs.
    std::optional<std::chrono::milliseconds> time_limit;
};

// What a finished program left behind: both output streams whole and how it
// ended.
struct ProgramOutcome {
    std::string standard_output;
    std::string standard_error;
    ProcessExit exit;

    bool succeeded() const { return exit.succeeded(); }
};

// Runs the program in our working folder with standard input from
// /dev/null, no descriptor of ours but the two output pipes, and a process
// group of its own, recorded in `groups` while it runs so that the
// program's exit can end it with its helpers. Both pipes are read at the
// same time until the program has closed them and exited, so a chatty
// program never blocks on a full pipe. Past the time limit the whole group
// is killed and the call fails with "timed out after {limit} and was
// stopped". A program that cannot be started fails with the system's
// reason; once the program is ending nothing is started ("Operation
// canceled").
//
// The child gets SIGKILL when the thread that started it ends (a killed
// program cannot leave it running): this call waits for it on the calling
// thread, so that thread outlives it.
Result<ProgramOutcome> run_program(const ProgramRun& run, ChildGroups& groups);
// The same, recorded where the program's exit looks.
Result<ProgramOutcome> run_program(const ProgramRun& run);

} // namespace lumendesk
