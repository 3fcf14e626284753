#pragma once

#include "common/result.h"

namespace lumendesk {

class AppHandle;

// The one-time start-up sequence, run on the main thread once the main window
// exists. An error ends the program ("Failed to setup app: {}", exit 101).
VoidResult setup_app(AppHandle& app);

} // namespace lumendesk
