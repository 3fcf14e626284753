#pragma once

#include "host/link_opener.h"

#include <memory>

namespace lumendesk {

// Addresses through g_app_info_launch_default_for_uri (the desktop's default
// handler, no shell); items revealed through the file manager's D-Bus
// interface, else by opening their folder.
std::unique_ptr<LinkOpener> make_linux_link_opener();

} // namespace lumendesk
