#include "app/run.h"

#include "app/commands.h"
#include "app/desktop_app.h"
#include "app/run_events.h"
#include "app/setup.h"
#include "assets/embedded_assets.h"
#include "database/migrations.h"
#include "startup/context_creation.h"
#include "startup/default_navigation.h"
#include "startup/exit_codes.h"
#include "startup/facility_registrations.h"

#include <cstdlib>
#include <iostream>

namespace lumendesk {

namespace {

[[noreturn]] void stop_start(const std::string& line)
{
    std::cerr << line << std::endl;
    std::exit(EXIT_STARTUP_FAILED);
}

} // namespace

void run(int& argc, char**& argv)
{
    std::vector<SqlMigration> migrations = database_migrations();

    AppParts parts;
    // The single-instance facility hands a second start here; the running
    // instance then brings its window forward (wired with the window module).
    SecondInstanceHook on_second_instance = [](const std::vector<std::string>&, const std::string&) {};
    NavigationHook navigation_guard = [](const std::string& url) { return allow_navigation_by_default(url); };
    parts.facilities = facility_registrations(std::move(on_second_instance), std::move(navigation_guard), std::move(migrations));
    parts.state = ManagedState {};
    parts.setup = setup_app;
    parts.commands = register_command_bodies;

    auto context = create_context(embedded_asset_store());
    if (!context)
        stop_start(context.error().message());

    auto app = DesktopApp::create(std::move(*context), std::move(parts), argc, argv);
    if (!app)
        stop_start("error while building application: " + app.error().message());
    (*app)->run(handle_run_event);
}

} // namespace lumendesk
