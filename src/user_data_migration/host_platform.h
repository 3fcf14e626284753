#pragma once

#include <string>

namespace lumendesk {

// The operating system family as the migration records name it: "linux".
std::string host_platform_family();
// The kernel release (uname), or the family name when it cannot be read.
std::string host_os_release();

} // namespace lumendesk
