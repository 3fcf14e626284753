#pragma once

namespace lumendesk {

// State that lives as long as the application and that the setup sequence,
// the commands and the exit event share. Registered before the setup hook.
struct ManagedState {
    // Slot of the local API server process (ApiSidecar, src/sidecar/):
    // registered empty (no server); the setup sequence fills it and the exit
    // event empties it.
};

} // namespace lumendesk
