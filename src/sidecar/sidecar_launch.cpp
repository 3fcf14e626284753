/*
 * Starts the local API server during setup and ends it at exit, reporting each step on the console
 * and in the structured log. The launch sweeps the port, builds the command, spawns the server,
 * then splits the result: the process handle goes into the ApiSidecar slot and the event channel
 * goes to the output task. The exit handling reaches the server through that slot, so a handle
 * must be stored before it can be killed. Its order is kill, sweep, wait: the kill lets the output
 * task see the termination and finish within its bound.
 */
#include "sidecar/sidecar_launch.h"

#include "common/paths.h"
#include "logging/log.h"
#include "sidecar/sidecar_output.h"

#include <iostream>
#include <string>

namespace lumendesk {

namespace {

// The output task normally ends by itself once the killed server's Terminated event arrives. The
// bound keeps a channel that stays open from holding up the exit.
constexpr auto OUTPUT_TASK_BOUND_AT_EXIT = std::chrono::milliseconds(2000);

void print_line(std::string_view line)
{
    // std::endl flushes, so the line is already out if the process ends abruptly afterwards.
    std::cout << line << std::endl;
}

// A launch step: console line, record, manifest rewrite.
void launch_step(LogLevel level, std::string_view event, std::string_view message, std::optional<Json> data = std::nullopt)
{
    print_line(message);
    write_log_event(level, "DesktopSidecar", event, message, std::move(data));
    write_log_manifest();
}

// An exit step: console line and record, no manifest rewrite.
void exit_step(LogLevel level, std::string_view event, std::string_view message)
{
    print_line(message);
    write_log_event(level, "DesktopApp", event, message);
}

// Uses the configured folder, or the running executable's folder when that is empty. Failing to
// find the folder and failing to find the program both come back as an Error, and the launch
// answers either with Stop.
Result<ChildCommand> create_command(const SidecarOptions& options)
{
    std::filesystem::path folder = options.program_folder;
    if (folder.empty()) {
        auto beside = executable_dir();
        if (!beside)
            return beside.error();
        folder = *beside;
    }
    return options.launcher.installed_program(folder, API_SIDECAR_PROGRAM);
}

// Only the second record carries the actual error text; the hints and causes are fixed. The last
// record is a warning because the setup goes on without the server.
void report_spawn_failure(const Error& error)
{
    launch_step(LogLevel::Crash, "sidecar.spawn_failed", "[API] ❌ CRITICAL: Failed to spawn sidecar process");
    launch_step(LogLevel::Crash, "sidecar.spawn_failed_error", "[API] Error: " + error.message());
    launch_step(LogLevel::Crash, "sidecar.spawn_failed_type", "[API] Error type: " + std::string(CHILD_PROCESS_ERROR_TYPE));
    launch_step(LogLevel::Crash, "sidecar.spawn_failed_hint", "[API] This is likely the 'spawn UNKNOWN' error you're seeing");
    launch_step(LogLevel::Crash, "sidecar.spawn_failed_common_causes", "[API] Common causes:");
    launch_step(LogLevel::Crash, "sidecar.spawn_failed_cause_1", "[API]   1. Binary file not found or not executable");
    launch_step(LogLevel::Crash, "sidecar.spawn_failed_cause_2", "[API]   2. Missing dependencies (DLLs on Windows)");
    launch_step(LogLevel::Crash, "sidecar.spawn_failed_cause_3", "[API]   3. Permission issues");
    launch_step(LogLevel::Crash, "sidecar.spawn_failed_cause_4", "[API]   4. Antivirus blocking execution");
    launch_step(LogLevel::Warn, "sidecar.spawn_failed_continue", "[API] ⚠️  Application will continue without API support");
}

} // namespace

SetupFlow launch_api_sidecar(ApiSidecar& sidecar, const SidecarOptions& options)
{
    std::string port = std::to_string(options.port);
    launch_step(LogLevel::Info, "sidecar.start", "[API] ===== STARTING API SIDECAR =====");
    launch_step(LogLevel::Info, "sidecar.log_dir", "[API] Using production log directory", Json { { "logDir", path_text(logs_dir()) } });
    launch_step(LogLevel::Info, "sidecar.port", "[API] Port: " + port);
    launch_step(LogLevel::Info, "sidecar.environment", "[API] Environment: production");
    // Must come before the spawn: a leftover server still listening would keep the new one from
    // taking the port. The call blocks the setup, including the sweeper's pause.
    options.port_sweeper.kill_process_on_port(options.port);
    launch_step(LogLevel::Info, "sidecar.spawn_attempt", "[API] Attempting to spawn sidecar '" + std::string(API_SIDECAR_PROGRAM) + "'...");

    auto command = create_command(options);
    if (!command) {
        launch_step(LogLevel::Crash, "sidecar.command_failed", "[API] ❌ Failed to create sidecar command: " + command.error().message());
        launch_step(LogLevel::Crash, "sidecar.command_failed_hint", "[API] This usually means the sidecar binary was not found");
        launch_step(LogLevel::Crash, "sidecar.command_failed_location", "[API] Expected location: resources/ or same directory as executable");
        // Nothing has been stored or started yet, so a later exit handling finds an empty slot and
        // has no task to wait for.
        return SetupFlow::Stop;
    }
    launch_step(LogLevel::Info, "sidecar.command_ready", "[API] ✅ Sidecar command created successfully");
    // The description covers the program and its arguments only, so the two variables added below
    // get records of their own.
    launch_step(LogLevel::Debug, "sidecar.command_debug", "[API] Command: " + describe_command(*command));

    // These additions win over inherited entries of the same name, so a PORT set in our own
    // environment does not reach the server.
    command->environment_additions.emplace_back("PORT", port);
    command->environment_additions.emplace_back("NODE_ENV", "production");
    // Should we die without running the exit handling, the server goes too.
    command->killed_with_parent = true;
    launch_step(LogLevel::Info, "sidecar.env_ready", "[API] Sidecar command prepared with environment variables");
    launch_step(LogLevel::Info, "sidecar.env_port", "[API]   PORT=" + port);
    launch_step(LogLevel::Info, "sidecar.env_node_env", "[API]   NODE_ENV=production");
    launch_step(LogLevel::Info, "sidecar.spawning", "[API] Spawning process...");

    auto spawned = options.launcher.spawn(*command);
    if (spawned) {
        launch_step(LogLevel::Info, "sidecar.spawned", "[API] ✅ Sidecar process spawned successfully");
        launch_step(LogLevel::Info, "sidecar.waiting_output", "[API] Process started, waiting for output...");
        sidecar.store(std::move(spawned->process));
        // std::function needs a copyable callable, which a lambda holding a unique_ptr is not,
        // hence the shared_ptr. The lambda owns the channel by value, so it stays valid even for a
        // task that outlasts its bounded wait.
        std::shared_ptr<ChildEvents> events = std::move(spawned->events);
        sidecar.start_output_task([events] { forward_sidecar_output(*events); });
    } else {
        report_spawn_failure(spawned.error());
    }
    launch_step(LogLevel::Info, "sidecar.setup_complete", "[API] ===== API SIDECAR SETUP COMPLETE =====");
    return SetupFlow::Continue;
}

void cleanup_api_sidecar_on_exit(ApiSidecar& sidecar, const SidecarOptions& options)
{
    exit_step(LogLevel::Info, "sidecar.cleanup", "[App] Cleaning up API sidecar...");
    // take empties the slot, so a second call gets null here and skips the kill, while the sweep
    // and the wait below still run.
    sidecar.take([](std::unique_ptr<ChildProcess> process) {
        if (!process)
            return;
        exit_step(LogLevel::Warn, "sidecar.kill", "[App] Killing API sidecar process...");
        // A server that ended already cannot be killed; that is fine.
        (void)process->kill();
    });
    // Runs even when there was no handle, so it also ends a listener of ours that the slot does
    // not know about.
    options.port_sweeper.kill_process_on_port(options.port);
    sidecar.wait_for_output_task(OUTPUT_TASK_BOUND_AT_EXIT);
}

} // namespace lumendesk
