#include "app/setup.h"

#include "agent_skills_link/agent_skills_link.h"
#include "app/shell_state.h"
#include "common/app_resources.h"
#include "common/paths.h"
#include "common/stale_temporaries.h"
#include "host/window.h"
#include "logging/log.h"
#include "main_window/main_window.h"
#include "main_window/tray_icon_file.h"
#include "main_window/tray_menu.h"
#include "manifest/manifest.h"
#include "manifest/window_icon.h"
#include "platform/single_instance.h"
#include "prompt_documents/prompt_documents.h"
#include "python_env/python_environment.h"
#include "setup/setup_sequence.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/import_staging.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skill_status.h"
#include "skills_registry/skills_app_context.h"
#include "user_data_migration/startup_migration.h"

#include "startup/exit_codes.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace lumendesk {

namespace {

// How long the Python environment task waits for the window's first page,
// and how long after that page's load it still lets the page's own start-up
// script and first rendering run on their own (the view reports the load as
// ended before the page has run its scripts).
constexpr std::chrono::seconds FIRST_PAGE_WAIT_LIMIT { 10 };
constexpr std::chrono::milliseconds FIRST_PAGE_SETTLE { 1000 };

// The tray's host reads the icon from a file: the compiled-in image, copied
// into a private folder of the user's runtime folder. Without that copy the
// tray shows the host's placeholder, which is no reason to stop.
std::filesystem::path tray_icon_file()
{
    auto runtime = single_instance_folder();
    auto written = runtime ? write_tray_icon_file(*runtime / "lumendesk-tray", "lumendesk.png", default_window_icon_png())
                           : Result<std::filesystem::path>(runtime.error());
    if (written)
        return *written;
    write_log_event(LogLevel::Warn, "Tray", "tray.icon_file_failed", "Failed to write the tray icon: " + written.error().message());
    return {};
}

// The steps that follow the server's start; `icon` is the tray icon's file,
// written by then.
SetupSteps deferred_steps(AppHandle& app, ShellState& shell, ShellActions actions, std::shared_ptr<const std::filesystem::path> icon)
{
    SetupSteps steps;
    steps.build_tray = [&shell, actions, icon]() -> VoidResult {
        auto tray = create_tray_icon(tray_spec(*icon, actions));
        if (!tray)
            return tray.error();
        shell.tray = std::move(*tray);
        return {};
    };
    steps.attach_close_confirmation = [&app, &shell] { attach_close_confirmation(app, *shell.dialogs); };
    return steps;
}

// What follows the server's start, back on the main thread: the tray and the
// close confirmation, as the setup sequence would have built them. A failure
// here ends the program like a failed setup.
void finish_setup(ShellState& shell, const SetupSteps& steps)
{
    auto tray = steps.build_tray();
    if (!tray) {
        cleanup_api_sidecar_on_exit(shell.sidecar, shell.sidecar_options());
        std::cerr << "Failed to setup app: " << tray.error().message() << std::endl;
        std::exit(EXIT_STARTUP_FAILED);
    }
    steps.attach_close_confirmation();
}

} // namespace

void setup_files()
{
    // What a killed run left half-written goes, in the background: only
    // stale names of ours, never a file this run writes (anything written
    // from the start on is newer than `started`).
    const std::time_t started = std::time(nullptr);
    // The import stagings of earlier runs go too: they are listed before this
    // run's page can make one, and no token of theirs can be installed now.
    auto remove_leftovers = [started] {
        auto data = data_dir();
        if (!data)
            return;
        std::vector<std::filesystem::path> stagings;
        if (auto home = home_dir())
            stagings = list_stagings(skill_paths(*home).installs_dir);
        std::thread([folder = *data, started, stagings = std::move(stagings)] {
            for (const auto& staging : stagings) {
                std::error_code ignored;
                std::filesystem::remove_all(staging, ignored);
            }
            remove_stale_temporaries(folder, started);
        }).detach();
    };
    SetupSteps steps {
        .run_startup_migration = [] { return run_startup_migration(); },
        // The clean-up begins once the skills runtime has started: it removes
        // a registry temporary left by a killed save by name, and doing that
        // while the start-up's reconciliation saves through the same name
        // would leave registry and folders apart.
        .ensure_skill_runtime = [remove_leftovers] {
            auto started_runtime = start_skill_runtime(running_app_context());
            remove_leftovers();
            return started_runtime;
        },
        .init_prompt_documents = [] { return init_prompt_documents(); },
        .link_claude_skills_dir = [] { link_claude_skills_dir(); },
        // The launch steps are setup_app's.
        .start_python_environment_task = {},
        .launch_api_sidecar = {},
        .build_tray = {},
        .attach_close_confirmation = {},
        .console = process_console(),
    };
    run_setup_file_steps(steps);
}

VoidResult setup_app(AppHandle& app, ShellState& shell)
{
    const ConsoleLines console = process_console();
    const SidecarOptions sidecar_options = shell.sidecar_options();
    const ShellActions actions {
        [&app] { show_main_window(app); },
        [&app](int code) { app.request_exit(code); },
    };

    SetupSteps steps {
        // The file steps are done by now (setup_files).
        .run_startup_migration = {},
        .ensure_skill_runtime = {},
        .init_prompt_documents = {},
        .link_claude_skills_dir = {},
        // The task's interpreter and pip runs would take the processor from
        // the web process while the window's first page loads and starts:
        // the task starts here, but its work waits for that page (for a
        // while at most).
        .start_python_environment_task = [&app] {
            auto loaded = std::make_shared<std::promise<void>>();
            std::shared_future<void> first_page = loaded->get_future().share();
            if (Window* main = app.window(MAIN_WINDOW_LABEL))
                main->when_first_load_ends([loaded] { loaded->set_value(); });
            // Without the window (or once it is gone) the promise is dropped,
            // which ends the wait as well.
            loaded.reset();
            std::thread([first_page] {
                init_python_environment_task([first_page] {
                    if (first_page.wait_for(FIRST_PAGE_WAIT_LIMIT) == std::future_status::ready)
                        std::this_thread::sleep_for(FIRST_PAGE_SETTLE);
                });
            }).detach();
        },
        // The port sweep (with its pause) and the server's start run on a
        // thread of their own, so the window's first page loads meanwhile;
        // their order and console lines are unchanged, and the tray and close
        // confirmation follow on the main thread once the server is started.
        // The sequence itself ends here.
        .launch_api_sidecar = [&] {
            auto done = std::make_shared<std::promise<void>>();
            shell.sidecar_launch = done->get_future().share();
            auto icon = std::make_shared<std::filesystem::path>();
            std::thread([&app, &shell, sidecar_options, done, icon, later = std::make_shared<SetupSteps>(deferred_steps(app, shell, actions, icon))] {
                SetupFlow flow = launch_api_sidecar(shell.sidecar, sidecar_options);
                done->set_value();
                if (flow == SetupFlow::Stop)
                    return; // no server was started
                // The icon's file is written here: its flush to disk would
                // hold the main thread while the page's first calls come.
                *icon = tray_icon_file();
                (void)app.run_on_main_thread([&shell, later] { finish_setup(shell, *later); });
                // The server is killed when the thread that started it ends
                // (its parent-death signal follows the thread), so this
                // thread stays for the life of the process.
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(24));
            }).detach();
            return SetupFlow::Stop;
        },
        .build_tray = [] { return VoidResult {}; },
        .attach_close_confirmation = [] {},
        .console = console,
    };
    auto result = run_setup_launch_steps(steps);
    // The program stops at once on an error, without its exit event: the
    // server started above must not outlive it holding the port.
    if (!result)
        cleanup_api_sidecar_on_exit(shell.sidecar, sidecar_options);
    return result;
}

} // namespace lumendesk
