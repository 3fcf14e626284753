#pragma once

// Child processes of the desktop layer: start a program with arguments and an
// environment, receive its output line by line and its termination, kill it.
// Plain C++ types only, so the core can use (and fake) this interface.

#include "common/json_text.h"
#include "common/process_exit.h"
#include "common/result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumendesk {

// The name of the error type the facility reports failures with (the texts
// of its errors are in the Error messages).
inline constexpr std::string_view CHILD_PROCESS_ERROR_TYPE = "ChildProcessError";

struct ChildEvent {
    enum class Kind { StdoutLine, StderrLine, Error, Terminated };

    Kind kind = Kind::StdoutLine;
    // A line's bytes without its line end (LF or CR LF), undecoded; or the
    // text of an error.
    std::string text;
    // Terminated only.
    ProcessExit exit;
};

// The receiving end of one child's event channel. Lines of both streams come
// in arrival order; Terminated is the last event and comes only after both
// streams have ended (or a short while after the exit, when a grandchild
// keeps a pipe open), so the last lines are never lost.
class ChildEvents {
public:
    virtual ~ChildEvents() = default;
    // Blocks for the next event; none once the channel has ended.
    virtual std::optional<ChildEvent> next() = 0;
};

// A running (or ended) child. Releasing the handle leaves the process
// running; only kill() ends it.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    virtual int pid() const = 0;
    // Kills the child and its process group and waits a short while for the
    // child to end. Fails when the child has already ended and been
    // collected: a recycled process identifier is never signalled.
    virtual VoidResult kill() = 0;
};

struct ChildCommand {
    std::filesystem::path program; // absolute; no search through PATH
    std::vector<std::string> arguments;
    // Added to (or replacing entries of) the inherited environment.
    std::vector<std::pair<std::string, std::string>> environment_additions;
    // The child gets SIGKILL when the thread that started it ends, so it
    // cannot outlive this process; start such children from a thread that
    // lives as long as the process (the main thread).
    bool killed_with_parent = false;
};

// What a diagnostic line shows of a prepared command:
// Command { program: "/path/to/tool", args: ["a"] }
inline std::string describe_command(const ChildCommand& command)
{
    Json arguments = Json::array();
    for (const auto& argument : command.arguments)
        arguments.push_back(argument);
    return "Command { program: " + json_compact(Json(command.program.native())) + ", args: " + json_compact(arguments) + " }";
}

struct SpawnedChild {
    std::unique_ptr<ChildProcess> process;
    std::unique_ptr<ChildEvents> events;
};

class ChildProcessLauncher {
public:
    virtual ~ChildProcessLauncher() = default;
    // The command for the program `name` installed in `folder` (the folder of
    // the running executable in the program). Fails when it is not there.
    virtual Result<ChildCommand> installed_program(const std::filesystem::path& folder, std::string_view name) = 0;
    // Starts the command with standard input from /dev/null, in a process
    // group of its own, with no descriptor of ours but the two output pipes.
    // Fails when the program cannot be executed.
    virtual Result<SpawnedChild> spawn(const ChildCommand& command) = 0;
};

// The Linux launcher (fork/exec, pipes, pidfd).
std::unique_ptr<ChildProcessLauncher> make_child_process_launcher();

} // namespace lumendesk
