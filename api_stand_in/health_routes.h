#pragma once

namespace lumendesk::api {

class RouteTable;

// /health/dependencies and /health/dependencies/{id}/install-commands. The
// agent runtime is this server's own scripted agent, so it is always there;
// the optional tools are looked up on PATH.
void add_health_routes(RouteTable& routes);

} // namespace lumendesk::api
