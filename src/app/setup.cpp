#include "app/setup.h"

#include "app/shell_state.h"
#include "common/paths.h"
#include "common/stale_temporaries.h"
#include "main_window/main_window.h"
#include "main_window/tray_icon_file.h"
#include "main_window/tray_menu.h"
#include "manifest/window_icon.h"
#include "logging/log.h"
#include "platform/single_instance.h"
#include "prompt_documents/prompt_documents.h"
#include "agent_skills_link/agent_skills_link.h"
#include "python_env/python_environment.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/skills_app_context.h"
#include "skills_registry/skill_status.h"
#include "skills_registry/skills_lock.h"
#include "setup/setup_sequence.h"
#include "skills_registry/app_resources.h"
#include "user_data_migration/startup_migration.h"

#include <ctime>
#include <thread>

namespace lumendesk {

namespace {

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

} // namespace

VoidResult setup_app(AppHandle& app, ShellState& shell)
{
    const ConsoleLines console = process_console();
    const SidecarOptions sidecar_options = shell.sidecar_options();
    const ShellActions actions {
        [&app] { show_main_window(app); },
        [&app](int code) { app.request_exit(code); },
    };

    SetupSteps steps {
        .run_startup_migration = [] {
            // What a killed run left half-written goes first, in the
            // background: only stale names of ours, never a file this run
            // writes.
            if (auto data = data_dir())
                std::thread([folder = *data, started = std::time(nullptr)] { remove_stale_temporaries(folder, started); }).detach();
            return run_startup_migration();
        },
        .ensure_skill_runtime = [] {
            auto lock = lock_skills();
            return start_skill_runtime(running_app_context());
        },
        .init_prompt_documents = [] { return init_prompt_documents(); },
        .link_claude_skills_dir = [] { link_claude_skills_dir(); },
        .start_python_environment_task = [] { std::thread([] { init_python_environment_task(); }).detach(); },
        .launch_api_sidecar = [&] { return launch_api_sidecar(shell.sidecar, sidecar_options); },
        .build_tray = [&]() -> VoidResult {
            auto tray = create_tray_icon(tray_spec(tray_icon_file(), actions));
            if (!tray)
                return tray.error();
            shell.tray = std::move(*tray);
            return {};
        },
        .attach_close_confirmation = [&] { attach_close_confirmation(app, *shell.dialogs); },
        .console = console,
    };
    auto result = run_setup_sequence(steps);
    // The program stops at once on an error, without its exit event: the
    // server started above must not outlive it holding the port.
    if (!result)
        cleanup_api_sidecar_on_exit(shell.sidecar, sidecar_options);
    return result;
}

} // namespace lumendesk
