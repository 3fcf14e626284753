/*
 * Takes a message from the page through the origin check and the parser, then sends it by its
 * prefix to the facility host or the command dispatcher. Refusals, parse errors and exceptions
 * thrown by either target all return to the page as an error through the same reply.
 */
#include "bridge/invoke_router.h"

#include "bridge/invoke_message.h"
#include "bridge/settle_once.h"
#include "dispatch/dispatcher.h"
#include "web_origin/own_origin.h"

#include <exception>
#include <fmt/format.h>

namespace lumendesk {

// Neither object is owned; both must outlive the router.
InvokeRouter::InvokeRouter(const CommandDispatcher& commands, FacilityHost& facilities)
    : m_commands(commands)
    , m_facilities(&facilities)
{
}

void InvokeRouter::handle(std::string_view message_text, const InvokeContext& context, InvokeReply reply) const
{
    InvokeReply once = settle_once(std::move(reply));
    // The sender is the page the web view shows now; a loopback server, a
    // blob: document or any other origin reaches nothing.
    if (!is_own_page(context.page_url)) {
        once(Error(FOREIGN_PAGE_TEXT));
        return;
    }
    auto message = parse_invoke_message(message_text);
    if (!message) {
        once(message.error());
        return;
    }
    try {
        if (message->command.starts_with(FACILITY_KEY_PREFIX)) {
            // Facilities take a single Json value, so a bytes payload is wrapped as JSON binary.
            Json args = std::holds_alternative<BytesPayload>(message->payload)
                ? Json::binary(std::move(std::get<BytesPayload>(message->payload).bytes))
                : std::move(std::get<Json>(message->payload));
            // The reply is passed as a copy, so the catch blocks below can still use it.
            m_facilities->invoke(message->command, std::move(args), context, once);
            return;
        }
        // NotHandled leaves the answer to this function; only the payload was moved, so the name
        // is intact for the text.
        if (m_commands.dispatch(message->command, std::move(message->payload), context, once) == DispatchOutcome::NotHandled)
            once(Error(fmt::format("Command {} not found", message->command)));
    } catch (const std::exception& exception) {
        once(Error(fmt::format("Command {} failed unexpectedly: {}", message->command, exception.what())));
    } catch (...) {
        once(Error(fmt::format("Command {} failed unexpectedly", message->command)));
    }
}

void UnavailableFacilityHost::invoke(const std::string& key, Json, const InvokeContext&, InvokeReply reply)
{
    reply(Error(fmt::format("Facility command {} is not available yet", key)));
}

} // namespace lumendesk
