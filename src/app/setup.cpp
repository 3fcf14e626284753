#include "app/setup.h"

#include "app/shell_state.h"
#include "main_window/main_window.h"
#include "main_window/tray_menu.h"
#include "prompt_documents/prompt_documents.h"
#include "setup/pending_steps.h"
#include "setup/setup_sequence.h"
#include "skills_registry/app_resources.h"
#include "user_data_migration/startup_migration.h"

#include <thread>

namespace lumendesk {

namespace {

std::filesystem::path tray_icon_path()
{
    const std::filesystem::path icon = std::filesystem::path("icons") / "lumendesk.png";
    auto resources = app_resource_dir();
    return resources ? *resources / icon : icon;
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
        .run_startup_migration = [] { return run_startup_migration(); },
        .ensure_skill_runtime = ensure_skill_runtime_pending,
        .init_prompt_documents = [] { return init_prompt_documents(); },
        .link_claude_skills_dir = [console] { link_claude_skills_dir_pending(console); },
        .start_python_environment_task = [console] { std::thread([console] { init_python_environment_task_pending(console); }).detach(); },
        .launch_api_sidecar = [&] { return launch_api_sidecar(shell.sidecar, sidecar_options); },
        .build_tray = [&]() -> VoidResult {
            auto tray = create_tray_icon(tray_spec(tray_icon_path(), actions));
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
