#include "setup/setup_sequence.h"

#include "logging/log.h"

namespace lumendesk {

namespace {

void report_failure(const ConsoleLines& console, std::string_view prefix, const VoidResult& result)
{
    if (!result && console.err)
        console.err(std::string(prefix) + result.error().message());
}

} // namespace

void run_setup_file_steps(const SetupSteps& steps)
{
    write_log_event(LogLevel::Info, "DesktopApp", "setup.started", "Lumendesk setup started");
    write_log_manifest();

    // One after the other: the skills runtime works on the data folder the
    // migration left, the documents and the link on the skills folders.
    report_failure(steps.console, "[UserDataCompat] Failed to run startup compatibility migration: ", steps.run_startup_migration());
    report_failure(steps.console, "[Skills] Failed to initialize skill runtime: ", steps.ensure_skill_runtime());
    report_failure(steps.console, "[PromptDocuments] Failed to initialize prompt documents: ", steps.init_prompt_documents());
    steps.link_claude_skills_dir();
}

VoidResult run_setup_launch_steps(const SetupSteps& steps)
{
    steps.start_python_environment_task();

    if (steps.launch_api_sidecar() == SetupFlow::Stop)
        return {};

    if (auto tray = steps.build_tray(); !tray)
        return tray.error();
    steps.attach_close_confirmation();
    return {};
}

VoidResult run_setup_sequence(const SetupSteps& steps)
{
    run_setup_file_steps(steps);
    return run_setup_launch_steps(steps);
}

} // namespace lumendesk
