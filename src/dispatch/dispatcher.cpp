/*
 * Takes a call by name, finds its table entry and registered body, and runs it either at once or
 * through one of two spawners. Both routes end in the same helper, which reads the arguments,
 * calls the body and hands the result or error text to the reply. Bodies have to be registered
 * before calls arrive, since the map of bodies has no lock.
 */
#include "dispatch/dispatcher.h"

#include <exception>
#include <fmt/format.h>
#include <optional>
#include <stdexcept>

namespace lumendesk {

namespace {

// Reads the arguments, runs the body and answers; nothing thrown by a body
// crosses this point.
void run_command(AppHandle& app, const CommandEntry& command, const CommandBody* body, const Payload& payload,
    const InvokeContext& context, const InvokeReply& reply) noexcept
{
    // A placeholder only: each path through the block below, including both handlers, assigns the
    // real result.
    Result<OrderedJson> result = Error("");
    try {
        // Arguments are checked before the body is looked at, so a bad argument is reported even
        // for a command that has no body.
        auto args = read_command_args(command, payload);
        if (!args) {
            result = args.error();
        } else if (!body) {
            result = Error(command_not_available_text(command.name));
        } else {
            result = (*body)(CommandCall { app, context.window_label, std::move(*args) });
        }
    } catch (const std::exception& exception) {
        result = Error(fmt::format("Command {} failed unexpectedly: {}", command.name, exception.what()));
    } catch (...) {
        result = Error(fmt::format("Command {} failed unexpectedly", command.name));
    }
    // The reply has its own block because an exception leaving this noexcept function would end
    // the program.
    try {
        reply(std::move(result));
    } catch (...) {
        // A reply that throws has nowhere left to report to.
    }
}

} // namespace

std::string command_not_available_text(std::string_view name)
{
    return fmt::format("Command {} is not available yet", name);
}

CommandDispatcher::CommandDispatcher(AppHandle& app, TaskSpawner spawn_task, TaskSpawner spawn_queued)
    : m_app(app)
    , m_spawn_task(std::move(spawn_task))
    , m_spawn_queued(std::move(spawn_queued))
{
}

void CommandDispatcher::register_body(std::string_view name, CommandBody body)
{
    if (!find_command(name))
        throw std::logic_error(fmt::format("A body was registered for {}, which is not a command of the table", name));
    // emplace does not overwrite, so the first body stays in place when a second one is refused.
    if (!m_bodies.emplace(std::string(name), std::move(body)).second)
        throw std::logic_error(fmt::format("A second body was registered for the command {}", name));
}

bool CommandDispatcher::has_body(std::string_view name) const
{
    return m_bodies.find(name) != m_bodies.end();
}

DispatchOutcome CommandDispatcher::dispatch(std::string_view name, Payload payload, const InvokeContext& context, InvokeReply reply) const
{
    const CommandEntry* command = find_command(name);
    if (!command)
        return DispatchOutcome::NotHandled;

    // A missing body is not the same as an unknown name: the call still counts as handled and is
    // answered with the "not available yet" text.
    auto found = m_bodies.find(command->name);
    const CommandBody* body = found == m_bodies.end() ? nullptr : &found->second;
    // On this path the reply has already been called when dispatch returns.
    if (command->mode == RunMode::Inline || (command->mode == RunMode::Queued && !m_spawn_queued)) {
        run_command(m_app, *command, body, payload, context, reply);
        return DispatchOutcome::Handled;
    }
    // The task owns everything it needs (the payload moved in, never copied);
    // the table entry is static.
    auto work = [&app = m_app, command, body = body ? std::optional<CommandBody>(*body) : std::nullopt, payload = std::move(payload), context, reply] {
        // The body is the task's own copy, but the application handle is captured by reference and
        // must outlive all work still waiting.
        run_command(app, *command, body ? &*body : nullptr, payload, context, reply);
    };
    if (command->mode == RunMode::Queued)
        m_spawn_queued(std::move(work));
    else
        m_spawn_task(std::move(work));
    return DispatchOutcome::Handled;
}

} // namespace lumendesk
