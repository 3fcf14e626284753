#pragma once

#include "common/json_text.h"
#include "dispatch/invoke.h"
#include "facilities/reply.h"
#include "facilities/scope.h"

#include <memory>
#include <string>

namespace lumendesk {

// One admitted facility command, with the scopes of the grant that admitted it.
struct FacilityCall {
    std::string key;     // "plugin:fs|read_file"
    std::string command; // "read_file"
    Json args;
    const ScopeSet* command_scope = nullptr;
    const ScopeSet* global_scope = nullptr;
    InvokeContext context;
    // Set by the page's byte path: the file contents travel here, not in args.
    std::shared_ptr<RawFileBytes> raw;
};

// A facility answers its commands through the reply, from any thread, and
// must not block the caller (the main thread) on slow work.
class Facility {
public:
    virtual ~Facility() = default;
    virtual void call(FacilityCall call, Reply reply) = 0;
};

// The answer to commands the table admits but this platform does not provide.
Error not_supported(std::string_view key);

} // namespace lumendesk
