#pragma once

#include "app/shell_state.h"

#include <memory>

namespace lumendesk {

// State registered with the application before the setup hook; the setup
// sequence, the commands and the exit event share it.
struct ManagedState {
    std::shared_ptr<ShellState> shell;
};

} // namespace lumendesk
