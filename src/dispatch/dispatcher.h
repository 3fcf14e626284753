#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "dispatch/command_args.h"
#include "dispatch/command_table.h"
#include "dispatch/invoke.h"
#include "dispatch/payload.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace lumendesk {

class AppHandle;

// Everything a command body gets: the injected application handle and
// calling window, and the payload arguments already read and checked.
struct CommandCall {
    AppHandle& app;
    std::string window_label; // the window hosting the calling page
    CommandArgs args;
};

// A command body: a JSON result or the failure text sent to the page as it is.
using CommandBody = std::function<Result<OrderedJson>(const CommandCall& call)>;

// Hands work to a worker of the asynchronous runtime.
using TaskSpawner = std::function<void(std::function<void()> work)>;

enum class DispatchOutcome { Handled, NotHandled };

// The single handler of the page's named commands. Bodies are registered at
// start-up; a command without a body answers that it is not available yet.
class CommandDispatcher {
public:
    // `spawn_task` starts task commands on the asynchronous runtime;
    // `spawn_queued` hands queued commands (the skills commands) to one serial
    // worker, which runs them one after another in the order given. Without a
    // queue, queued commands run at once on the calling thread.
    CommandDispatcher(AppHandle& app, TaskSpawner spawn_task, TaskSpawner spawn_queued = {});

    // `name` must be one of the command table's names, registered once;
    // anything else is a fault of the program and throws std::logic_error
    // (a body that went to the wrong name would leave a command unanswered).
    void register_body(std::string_view name, CommandBody body);

    bool has_body(std::string_view name) const;

    // Matches the name exactly; NotHandled when it is none of the commands
    // (the caller rejects the call then). Otherwise the reply is called exactly
    // once: at once for inline commands, from a worker for task and queued
    // commands. The payload is taken, not copied, into a task.
    DispatchOutcome dispatch(std::string_view name, Payload payload, const InvokeContext& context, InvokeReply reply) const;

private:
    AppHandle& m_app;
    TaskSpawner m_spawn_task;
    TaskSpawner m_spawn_queued;
    std::map<std::string, CommandBody, std::less<>> m_bodies;
};

std::string command_not_available_text(std::string_view name);

} // namespace lumendesk
