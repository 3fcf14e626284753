/*
 * Launches the API sidecar with a fake server program and compares the console text, the log files
 * per level, the port and the process state with exact expectations. A test installs the server,
 * sets its script, launches, and reads the logs back as one JSON record per line. The script
 * travels in an environment variable that the server inherits, so it has to be set before the
 * launch. Server output is recorded while the test goes on, so tests wait for the output task,
 * poll, or clean up before they look at it.
 */
#include "common/paths.h"
#include "sidecar/child_process.h"
#include "sidecar/port_sweep.h"
#include "sidecar/sidecar_launch.h"
#include "support/processes.h"
#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <sstream>
#include <string>

using namespace lumendesk;
using namespace lumendesk::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// The part of a log record that the tests compare in order; level, module and data are checked
// separately where they matter.
struct Step {
    std::string event;
    std::string message;
    bool operator==(const Step&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show steps in failure
// messages, so it must stay in the namespace of Step.
void PrintTo(const Step& step, std::ostream* out) { *out << step.event << " \"" << step.message << "\""; }

class SidecarLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 means that no free pair was found. A fatal failure in SetUp keeps the test body
        // from running.
        ASSERT_NE(port, 0);
        // The server is asked to echo this variable, which shows that the variables added for it
        // extend the inherited environment instead of replacing it.
        setenv("LUMENDESK_TEST_INHERITED", "yes", 1);
    }

    // Copies the fake server under the name that the launch looks for. A mode without execute
    // bits, such as 0644, gives a program that is found but cannot be started.
    void install_server(std::filesystem::perms mode = std::filesystem::perms(0755))
    {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(LUMENDESK_FAKE_API_SERVER, folder / "lumendesk-api");
        std::filesystem::permissions(folder / "lumendesk-api", mode);
    }

    void script(const std::string& commands) { setenv("FAKE_API_SERVER_SCRIPT", commands.c_str(), 1); }

    // Returns the records of one log file in written order; an empty module name selects the
    // records of every module. A line that is not valid JSON makes the parse throw, which fails
    // the test. A file with several modules must be filtered by name before positions such as [0]
    // mean anything.
    std::vector<Json> records(const char* file, const std::string& module = "") const
    {
        std::vector<Json> found;
        std::istringstream in(read_file(home.data() / "logs" / file));
        for (std::string line; std::getline(in, line);) {
            Json record = Json::parse(line);
            if (module.empty() || record["module"] == module)
                found.push_back(record);
        }
        return found;
    }

    std::vector<Step> steps(const char* file, const std::string& module) const
    {
        std::vector<Step> found;
        for (const auto& record : records(file, module))
            found.push_back({ record["event"], record["message"] });
        return found;
    }

    std::vector<std::string> messages(const char* file, const std::string& module) const
    {
        std::vector<std::string> found;
        for (const auto& record : records(file, module))
            found.push_back(record["message"]);
        return found;
    }

    // Only what is printed during the launch call itself is captured. Both the text and the
    // returned flow matter: Stop ends the setup, Continue lets it go on.
    SetupFlow launch(std::string* console = nullptr)
    {
        ::testing::internal::CaptureStdout();
        SetupFlow flow = launch_api_sidecar(sidecar, options);
        std::string printed = ::testing::internal::GetCapturedStdout();
        if (console)
            *console = printed;
        return flow;
    }

    std::string cleanup()
    {
        ::testing::internal::CaptureStdout();
        cleanup_api_sidecar_on_exit(sidecar, options);
        return ::testing::internal::GetCapturedStdout();
    }

    // The order of these members matters: the folder is built from home, the text from port, and
    // options holds references to the launcher and sweeper. The sidecar comes last, so it is
    // destroyed first, while the others still exist.
    TempHome home;
    std::filesystem::path folder = home.path() / "app";
    std::uint16_t port = free_port_pair();
    std::string port_text = std::to_string(port);
    std::unique_ptr<ChildProcessLauncher> launcher = make_child_process_launcher();
    std::unique_ptr<PortSweeper> sweeper = make_port_sweeper();
    SidecarOptions options { *launcher, *sweeper, port, folder };
    ApiSidecar sidecar;
};

// Drops all steps with this event, so that a list can be compared without them.
std::vector<Step> without(std::vector<Step> steps, const std::string& event)
{
    std::erase_if(steps, [&](const Step& step) { return step.event == event; });
    return steps;
}

// These steps open every launch, whether or not the server can be started. The port is known only
// at run time, so its place is held by a marker that with_port fills in.
const std::vector<Step> LAUNCH_OPENING = {
    { "sidecar.start", "[API] ===== STARTING API SIDECAR =====" },
    { "sidecar.log_dir", "[API] Using production log directory" },
    { "sidecar.port", "[API] Port: {port}" },
    { "sidecar.environment", "[API] Environment: production" },
    { "sidecar.spawn_attempt", "[API] Attempting to spawn sidecar 'lumendesk-api'..." },
};

// Replaces the first marker in each message and leaves messages without one alone. With port
// "4100", "[API] Port: {port}" becomes "[API] Port: 4100"; the 6 is the length of the marker.
std::vector<Step> with_port(std::vector<Step> steps, const std::string& port)
{
    for (auto& step : steps) {
        if (auto at = step.message.find("{port}"); at != std::string::npos)
            step.message.replace(at, 6, port);
    }
    return steps;
}

std::string console_of(const std::vector<Step>& steps)
{
    std::string text;
    for (const auto& step : steps)
        text += step.message + "\n";
    return text;
}

} // namespace

TEST_F(SidecarLaunch, ServerOutputReachesTheLevelFilesAndItsExitIsRecorded)
{
    install_server();
    // Each line tries one rule. Empty lines and lines of spaces and tabs leave no record,
    // "[DEBUG]" sends a line to debug.log, and the word "error" on stdout does not raise the
    // level. The byte \xff is invalid UTF-8 and must be replaced, while the ideographic space and
    // the no-break space around "wide" must be trimmed. The exit code 1 shows up in the
    // termination record.
    script("env PORT\nenv NODE_ENV\nenv LUMENDESK_TEST_INHERITED\n"
           "out plain line\nout \nout \\x20\\x09 \nout [DEBUG] details\nout an error said on stdout\n"
           "out bad \\xff byte\nout \\xe3\\x80\\x80wide\\xc2\\xa0\n"
           "err Error: boom\nerr nothing to see\nerr UnCaught thing\nexit 1");
    std::string console;
    ASSERT_EQ(launch(&console), SetupFlow::Continue);
    // The server's last lines and its end records are written by the output task, so the files are
    // complete only after this wait.
    sidecar.wait_for_output_task(10s);

    auto opening = with_port(LAUNCH_OPENING, port_text);
    std::vector<Step> expected = opening;
    std::string program = (folder / "lumendesk-api").native();
    auto rest = with_port({
        { "sidecar.command_ready", "[API] ✅ Sidecar command created successfully" },
        { "sidecar.command_debug", "[API] Command: Command { program: \"" + program + "\", args: [] }" },
        { "sidecar.env_ready", "[API] Sidecar command prepared with environment variables" },
        { "sidecar.env_port", "[API]   PORT={port}" },
        { "sidecar.env_node_env", "[API]   NODE_ENV=production" },
        { "sidecar.spawning", "[API] Spawning process..." },
        { "sidecar.spawned", "[API] ✅ Sidecar process spawned successfully" },
        { "sidecar.waiting_output", "[API] Process started, waiting for output..." },
        { "sidecar.setup_complete", "[API] ===== API SIDECAR SETUP COMPLETE =====" },
    }, port_text);
    expected.insert(expected.end(), rest.begin(), rest.end());
    // The console shows all steps in order, including the command line that the log files keep
    // apart in debug.log.
    EXPECT_EQ(console, console_of(expected));

    auto info = steps("app.log", "DesktopSidecar");
    EXPECT_THAT(info, ::testing::Contains(Step { "sidecar.output_listener", "[API] Listening for sidecar output..." }));
    std::vector<Step> expected_info = without(expected, "sidecar.command_debug");
    // The listener record was checked for presence alone; taking it out here leaves its position
    // among the launch records open.
    EXPECT_EQ(without(info, "sidecar.output_listener"), expected_info);
    // The opening has five steps, at 0 to 4, and command_ready is at 5, so index 6 is the
    // command_debug step. Inserting a step before it shifts this index.
    EXPECT_EQ(steps("debug.log", "DesktopSidecar"), (std::vector<Step> { expected[6] }));
    // Index 1 is the log_dir record, the second step of the opening.
    EXPECT_EQ(records("app.log", "DesktopSidecar")[1]["data"], (Json { { "logDir", path_text(home.data() / "logs") } }));

    EXPECT_THAT(messages("app.log", "ApiSidecarStdout"),
        ElementsAre("PORT=" + port_text, "NODE_ENV=production", "LUMENDESK_TEST_INHERITED=yes", "plain line",
            "an error said on stdout", "bad \xEF\xBF\xBD byte", "wide"));
    EXPECT_THAT(messages("debug.log", "ApiSidecarStdout"), ElementsAre("[DEBUG] details"));
    // Lines on stderr are sorted by their text: these two count as errors, even with the odd
    // capitals in "UnCaught", while "nothing to see" lands in warn.log below.
    EXPECT_THAT(messages("error.log", "ApiSidecarStderr"), ElementsAre("Error: boom", "UnCaught thing"));
    auto stderr_record = records("error.log", "ApiSidecarStderr")[0];
    EXPECT_EQ(stderr_record["event"], "sidecar.stderr");
    EXPECT_EQ(stderr_record["data"], (Json { { "channel", "stderr" } }));
    auto stdout_record = records("app.log", "ApiSidecarStdout")[0];
    EXPECT_EQ(stdout_record["event"], "sidecar.stdout");
    EXPECT_EQ(stdout_record["data"], (Json { { "channel", "stdout" } }));

    EXPECT_THAT(steps("warn.log", ""), ElementsAre(
        Step { "sidecar.stderr", "nothing to see" },
        Step { "sidecar.terminated", "[API] ⚠️  Process terminated with status: TerminatedPayload { code: Some(1), signal: None }" },
        Step { "sidecar.output_ended", "[API] ⚠️  Event loop ended - no more output" }));

    // The manifest was rewritten after the end records.
    Json manifest = Json::parse(read_file(home.data() / "logs" / "manifest.json"));
    std::vector<std::string> listed;
    for (const auto& [name, entry] : manifest["files"].items())
        listed.push_back(name);
    // debug.log has records by now as well, yet it is not among the listed files.
    EXPECT_THAT(listed, ElementsAre("app.log", "error.log", "warn.log"));
    // The sizes agree only if nothing was added to warn.log after the manifest was written.
    EXPECT_EQ(manifest["files"]["warn.log"]["sizeBytes"], read_file(home.data() / "logs" / "warn.log").size());
}

TEST_F(SidecarLaunch, ExitCleanupKillsTheServerAndFreesThePort)
{
    install_server();
    script("listen\nout listening\nwait");
    ASSERT_EQ(launch(), SetupFlow::Continue);
    // The launch returns without waiting for the server to listen. Without this check, a server
    // that never took the port would also pass the test for a free port below.
    ASSERT_TRUE(eventually([&] { return accepts_connections(port); }));
    ASSERT_TRUE(sidecar.has_process());

    std::string console = cleanup();

    EXPECT_THAT(console, HasSubstr("[App] Cleaning up API sidecar...\n[App] Killing API sidecar process...\n"));
    // There is no polling here: the server must be dead and the port free by the time the clean-up
    // returns.
    EXPECT_FALSE(accepts_connections(port));
    EXPECT_FALSE(sidecar.has_process());
    EXPECT_EQ(steps("app.log", "DesktopApp"), (std::vector<Step> { { "sidecar.cleanup", "[App] Cleaning up API sidecar..." } }));
    // The kill is announced before the end is recorded. A process ended by SIGKILL has no exit
    // code, hence None together with signal 9. Both end records must already be in the file when
    // the clean-up returns.
    EXPECT_THAT(steps("warn.log", ""), ElementsAre(
        Step { "sidecar.kill", "[App] Killing API sidecar process..." },
        Step { "sidecar.terminated", "[API] ⚠️  Process terminated with status: TerminatedPayload { code: None, signal: Some(9) }" },
        Step { "sidecar.output_ended", "[API] ⚠️  Event loop ended - no more output" }));
    EXPECT_EQ(records("warn.log", "DesktopApp")[0]["level"], "warn");
}

TEST_F(SidecarLaunch, ListenerAlreadyOnThePortMakesWayWhileItsNeighbourStays)
{
    auto start_listener = [&](std::uint16_t on) {
        ChildCommand command { LUMENDESK_FAKE_API_SERVER, {}, { { "PORT", std::to_string(on) }, { "FAKE_API_SERVER_SCRIPT", "listen\nwait" } }, false };
        auto spawned = launcher->spawn(command);
        EXPECT_TRUE(spawned.has_value());
        return std::make_unique<RunningChild>(std::move(*spawned));
    };
    auto stale = start_listener(port);
    auto neighbour = start_listener(static_cast<std::uint16_t>(port + 1));
    // Both servers must be listening before the launch, or the sweep would find nothing to kill
    // and the neighbour's survival would prove nothing.
    ASSERT_TRUE(eventually([&] { return accepts_connections(port) && accepts_connections(static_cast<std::uint16_t>(port + 1)); }));

    install_server();
    script("listen\nout listening\nwait");
    std::string console;
    ASSERT_EQ(launch(&console), SetupFlow::Continue);

    // The three lines are matched as one piece because the old listener has to be killed after the
    // opening steps and before the spawn attempt.
    EXPECT_THAT(console, HasSubstr("[API] Environment: production\n[API] Killing existing process on port " + port_text
                                   + ": PID " + std::to_string(stale->process().pid()) + "\n[API] Attempting to spawn"));
    EXPECT_TRUE(stale->wait_for_end());
    EXPECT_FALSE(neighbour->wait_for_end(0ms));
    // The new server could take the port.
    ASSERT_TRUE(eventually([&] { return messages("app.log", "ApiSidecarStdout") == std::vector<std::string> { "listening" }; }));
    cleanup();
    // The clean-up at exit must spare the neighbour too, not just the sweep at launch.
    EXPECT_FALSE(neighbour->wait_for_end(0ms));
}

// No server is installed, so the command cannot even be created. That stops the setup, unlike a
// program that exists but fails to start.
TEST_F(SidecarLaunch, MissingProgramEndsTheSetupAfterThreeCrashRecords)
{
    std::string console;
    ASSERT_EQ(launch(&console), SetupFlow::Stop);

    std::vector<Step> failure = {
        { "sidecar.command_failed", "[API] ❌ Failed to create sidecar command: program not found: " + (folder / "lumendesk-api").native() },
        { "sidecar.command_failed_hint", "[API] This usually means the sidecar binary was not found" },
        { "sidecar.command_failed_location", "[API] Expected location: resources/ or same directory as executable" },
    };
    EXPECT_EQ(steps("crash.log", ""), failure);
    auto opening = with_port(LAUNCH_OPENING, port_text);
    // app.log ends with the opening steps, so neither the later launch steps nor the
    // setup_complete record were written.
    EXPECT_EQ(steps("app.log", ""), opening);
    auto printed = opening;
    printed.insert(printed.end(), failure.begin(), failure.end());
    EXPECT_EQ(console, console_of(printed));

    // At exit without a server only the clean-up record is written.
    EXPECT_EQ(cleanup(), "[App] Cleaning up API sidecar...\n");
    EXPECT_EQ(steps("app.log", "DesktopApp"), (std::vector<Step> { { "sidecar.cleanup", "[App] Cleaning up API sidecar..." } }));
    // With no process to kill there is no kill warning, and warn.log is not created at all.
    EXPECT_FALSE(std::filesystem::exists(home.data() / "logs" / "warn.log"));
}

TEST_F(SidecarLaunch, ProgramThatCannotRunLetsTheSetupGoOnAfterTenRecords)
{
    install_server(std::filesystem::perms(0644));
    ASSERT_EQ(launch(), SetupFlow::Continue);

    std::string program = (folder / "lumendesk-api").native();
    // These nine crash records and the one warning checked below make up the ten of the test's
    // name.
    EXPECT_THAT(steps("crash.log", ""), ElementsAreArray(std::vector<Step> {
        { "sidecar.spawn_failed", "[API] ❌ CRITICAL: Failed to spawn sidecar process" },
        { "sidecar.spawn_failed_error", "[API] Error: cannot execute " + program + ": Permission denied (os error 13)" },
        { "sidecar.spawn_failed_type", "[API] Error type: ChildProcessError" },
        { "sidecar.spawn_failed_hint", "[API] This is likely the 'spawn UNKNOWN' error you're seeing" },
        { "sidecar.spawn_failed_common_causes", "[API] Common causes:" },
        { "sidecar.spawn_failed_cause_1", "[API]   1. Binary file not found or not executable" },
        { "sidecar.spawn_failed_cause_2", "[API]   2. Missing dependencies (DLLs on Windows)" },
        { "sidecar.spawn_failed_cause_3", "[API]   3. Permission issues" },
        { "sidecar.spawn_failed_cause_4", "[API]   4. Antivirus blocking execution" },
    }));
    EXPECT_EQ(steps("warn.log", ""), (std::vector<Step> { { "sidecar.spawn_failed_continue", "[API] ⚠️  Application will continue without API support" } }));
    // The setup still runs to its last step although no server is there.
    EXPECT_EQ(steps("app.log", "").back().event, "sidecar.setup_complete");
    EXPECT_FALSE(sidecar.has_process());
}

TEST_F(SidecarLaunch, FatalExitAfterTheStartLeavesNoServerBehind)
{
    install_server();
    script("listen\nwait");
    // The fork lets a whole program end abruptly while the test process stays alive to watch the
    // port.
    pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        // A program that stops with code 101 without its exit handling.
        auto own_launcher = make_child_process_launcher();
        auto own_sweeper = make_port_sweeper();
        // Allocated with new and not deleted, and _exit runs no destructors, so the server's end
        // cannot come from the state's own clean-up.
        auto own_sidecar = new ApiSidecar;
        SidecarOptions own_options { *own_launcher, *own_sweeper, port, folder };
        launch_api_sidecar(*own_sidecar, own_options);
        // 102: the server never listened, so the test would prove nothing.
        ::_exit(eventually([&] { return accepts_connections(port); }) ? 101 : 102);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(app, &status, 0), app);
    // Code 101 also proves that the server was listening before the program ended.
    EXPECT_EQ(WEXITSTATUS(status), 101);
    // This polls because the server's death follows that of its parent and need not be complete
    // when waitpid returns.
    EXPECT_TRUE(eventually([&] { return !accepts_connections(port); }));
}

TEST_F(SidecarLaunch, StateThatGoesAwayWithItsServerRunningKillsIt)
{
    install_server();
    script("listen\nwait");
    {
        // Used in place of the fixture's sidecar, so that its destructor runs at the end of this
        // block, inside the test.
        ApiSidecar scoped;
        ASSERT_EQ(launch_api_sidecar(scoped, options), SetupFlow::Continue);
        ASSERT_TRUE(eventually([&] { return accepts_connections(port); }));
    }
    // Checked once, without polling, so the destructor must not return before the server has let
    // go of the port.
    EXPECT_FALSE(accepts_connections(port));
}
