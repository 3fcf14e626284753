#pragma once

#include "facilities/facility.h"

namespace lumendesk {

// The application's identity: name "Lumendesk", the program's version,
// identifier "com.quorvanta.lumendesk", bundle_type null (the program runs
// from its folder, not from an installer package), layer_version the desktop
// layer's own version (ours, so the program's). App listeners do not exist
// on this platform.
class AppFacility final : public Facility {
public:
    void call(FacilityCall call, Reply reply) override;
};

} // namespace lumendesk
