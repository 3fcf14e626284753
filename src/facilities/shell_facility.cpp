/*
 * Answers each shell request with an error: malformed arguments are reported first, then a scope
 * refusal, and an admitted program ends as not supported.
 */
#include "facilities/shell_facility.h"

#include "facilities/facility_args.h"

namespace lumendesk {

void ShellFacility::call(FacilityCall call, Reply reply)
{
    FacilityArgs args(call.args, call.key);
    if (call.command == "kill") {
        auto pid = args.integer("pid");
        if (!pid)
            return reply(pid.error());
        return reply.fail("no child process " + std::to_string(*pid) + " was started by the page");
    }
    if (call.command != "execute" && call.command != "spawn")
        return reply(not_supported(call.key));

    auto program = args.text("program");
    if (!program)
        return reply(program.error());
    std::vector<std::string> arguments;
    // Without "args" the list stays empty, which an allow entry that has no argument rule
    // requires.
    if (args.find("args")) {
        auto given = args.texts("args");
        if (!given)
            return reply(given.error());
        arguments = std::move(*given);
    }
    // Missing options or a missing flag count as false, so such a request cannot match an entry
    // marked as a sidecar.
    bool sidecar = false;
    if (const Json* options = args.find("options")) {
        auto flag = FacilityArgs(*options, call.key).flag("sidecar", false);
        if (!flag)
            return reply(flag.error());
        sidecar = *flag;
    }
    if (auto admitted = check_shell_program(call.command_scope, call.global_scope, *program, sidecar, arguments); !admitted)
        return reply(admitted.error());
    reply(not_supported(call.key));
}

} // namespace lumendesk
