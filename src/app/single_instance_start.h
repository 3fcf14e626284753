#pragma once

#include "platform/single_instance.h"

#include <memory>

namespace lumendesk {

// The check made before anything else at start-up (no window, no setup, no
// port sweep yet): when the program already runs, this start is handed to it
// and the process ends here with code 0. Otherwise answers the claim to keep
// for the program's life; none when the check could not be made, and the
// program then runs on its own.
std::unique_ptr<SingleInstance> claim_single_instance(int argc, char** argv);

} // namespace lumendesk
