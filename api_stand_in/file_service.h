#pragma once

#include "server_config.h"

namespace lumendesk::api {

class RouteTable;

// /files/*: file operations for the web interface, confined to the user's
// home folder (paths are normalised and links resolved before the check).
// Opening with the system goes through xdg-open, never a shell.
void add_file_routes(RouteTable& routes, const ServerConfig& config);

} // namespace lumendesk::api
