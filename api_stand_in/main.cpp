/*
 * Runs the server with settings from the environment; a configuration error ends with status 2.
 */
#include "api_server.h"
#include "console.h"

int main()
{
    auto config = lumendesk::api::ServerConfig::from_environment();
    if (!config) {
        lumendesk::api::print_problem("[API] " + config.error().message());
        return 2;
    }
    return lumendesk::api::run_api_server(std::move(*config));
}
