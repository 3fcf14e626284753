/*
 * Claims the single running instance, gathers the start-up parts, creates the context and then the
 * application, and enters the event loop, which does not return. One shared ShellState ties the
 * steps together: the hooks capture it before the application exists and reach the application
 * through its `app` pointer, set once creation succeeds. A failed context or application prints
 * one line to stderr and exits with the start-up failure code.
 */
#include "app/run.h"

#include "app/desktop_app.h"
#include "app/run_events.h"
#include "app/setup.h"
#include "app/single_instance_start.h"
#include "database/migrations.h"
#include "dispatch/command_bodies.h"
#include "main_window/main_window.h"
#include "manifest/manifest.h"
#include "navigation/navigation_guard.h"
#include "platform/path_opener.h"
#include "startup/context_creation.h"
#include "startup/exit_codes.h"
#include "startup/facility_registrations.h"
#include "web_bundle/embedded_assets.h"
#include "web_origin/own_origin.h"

#include <cstdlib>
#include <iostream>

namespace lumendesk {

namespace {

[[noreturn]] void stop_start(const std::string& line)
{
    std::cerr << line << std::endl;
    std::exit(EXIT_STARTUP_FAILED);
}

// A debug build may show the web interface from its development server, the
// manifest's development address; other builds only from their own scheme.
std::string_view development_origin()
{
#ifdef NDEBUG
    return {};
#else
    std::string_view address = app_manifest().build.dev_url;
    while (address.ends_with('/'))
        address.remove_suffix(1);
    return address;
#endif
}

} // namespace

void run(int& argc, char**& argv)
{
    // Before any window, setup or port sweep: a second start must never
    // sweep the running instance's server.
    std::unique_ptr<SingleInstance> instance = claim_single_instance(argc, argv);

    std::vector<SqlMigration> migrations = database_migrations();
    std::shared_ptr<ShellState> shell = ShellState::create();

    // Second starts arrive on the main thread once the application is built.
    SecondInstanceHook on_second_start = [shell](const std::vector<std::string>& args, const std::string& cwd) {
        // The pointer is null until the application is built; a second start handled before then
        // is dropped.
        if (shell->app)
            on_second_instance(*shell->app, args, cwd);
    };
    NavigationHook guard = [shell](const std::string& url, bool top_level) {
        return navigation_guard(url, { { OWN_SCHEME, OWN_HOST }, *shell->links, {}, development_origin() },
            top_level ? NavigationLevel::TopLevel : NavigationLevel::Frame);
    };

    AppParts parts;
    // The second-start hook is passed without a move because the listener below captures it again;
    // the guard and the migrations are not used after this.
    parts.facilities = facility_registrations(on_second_start, std::move(guard), std::move(migrations));
    parts.state = ManagedState { shell };
    parts.setup_files = setup_files;
    parts.setup = [shell](AppHandle& app) { return setup_app(app, *shell); };
    parts.commands = [](CommandDispatcher& dispatcher) { register_command_bodies(dispatcher, open_path_with_system); };

    auto context = create_context(embedded_asset_store(),
        [](AssetStore assets) { return build_context_on_thread(std::move(assets), embedded_global_script); });
    if (!context)
        stop_start(context.error().message());

    auto app = DesktopApp::create(std::move(*context), std::move(parts), argc, argv);
    if (!app)
        stop_start("error while building application: " + app.error().message());
    // Must come before listen(): the callback given to it uses this pointer without a null check.
    shell->app = app->get();
    shell->instance = std::move(instance);
    // The claim is null when the instance check could not be made, and there is then nothing to
    // listen on.
    if (shell->instance) {
        shell->instance->listen([shell, on_second_start](SecondStart start) {
            (void)shell->app->run_on_main_thread([on_second_start, start = std::move(start)] { on_second_start(start.args, start.cwd); });
        });
    }
    (*app)->run([shell](AppHandle& handle, const RunEvent& event) { handle_run_event(handle, event, *shell); });
}

} // namespace lumendesk
