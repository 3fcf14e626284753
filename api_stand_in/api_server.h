#pragma once

#include "server_config.h"

namespace lumendesk::api {

// Serves the local API on 127.0.0.1 until SIGTERM, SIGINT or SIGHUP. Prints
// "[API] Listening on http://127.0.0.1:<port>" once requests are accepted.
// Answers the process exit code: 0 after a clean stop, 1 when the server
// could not start.
int run_api_server(ServerConfig config);

} // namespace lumendesk::api
