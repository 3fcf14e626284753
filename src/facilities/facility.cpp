/*
 * Words the shared answer for unavailable commands, led by the key.
 */
#include "facilities/facility.h"

namespace lumendesk {

Error not_supported(std::string_view key)
{
    return Error(std::string(key) + ": not supported on this platform");
}

} // namespace lumendesk
