#pragma once

#include "facilities/facility.h"

namespace lumendesk {

// The shell facility's scope check:
//   execute {program, args?: [..], options?: {sidecar?}}: admitted only for
//     the sidecar programs "lumendesk-api" and "claude-code" without
//     arguments; spawn {same}: admits no program. A refusal reads
//     "program not allowed on the configured shell scope: <program>".
// The page starts no child process of its own (the shell launches the local
// API server), so an admitted start answers that it is not supported here;
// kill finds no child process of the page.
class ShellFacility final : public Facility {
public:
    void call(FacilityCall call, Reply reply) override;
};

} // namespace lumendesk
