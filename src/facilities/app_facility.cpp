/*
 * Answers identity queries at once on the calling thread, comparing the command with the known
 * names in turn; a command that matches none gets the not-supported error.
 */
#include "facilities/app_facility.h"

#include "common/app_identity.h"
#include "common/paths.h"

namespace lumendesk {

void AppFacility::call(FacilityCall call, Reply reply)
{
    const std::string& command = call.command;
    if (command == "name")
        return reply.ok(APP_NAME);
    if (command == "version" || command == "layer_version")
        return reply.ok(APP_VERSION);
    if (command == "identifier")
        return reply.ok(std::string(APP_IDENTIFIER));
    if (command == "bundle_type")
        return reply.ok(nullptr);
    reply(not_supported(call.key));
}

} // namespace lumendesk
