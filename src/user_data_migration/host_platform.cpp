/*
 * Reports a fixed system family and the kernel release from uname, with the family as the
 * fallback.
 */
#include "user_data_migration/host_platform.h"

#include <sys/utsname.h>

namespace lumendesk {

std::string host_platform_family()
{
    return "linux";
}

std::string host_os_release()
{
    utsname names {};
    if (uname(&names) != 0 || names.release[0] == '\0')
        return host_platform_family();
    return names.release;
}

} // namespace lumendesk
