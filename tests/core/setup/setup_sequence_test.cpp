/*
 * Checks the order of the setup steps and what happens when one fails, without running any real
 * step. recording_steps() fills a SetupSteps with functions that add their name to a shared
 * Recorder and answer with the result chosen in Outcomes. Console lines go into the same list, so
 * a test compares one sequence that shows where an error was printed between the steps. The
 * temporary home in each test receives the log files of the sequence.
 */
#include "setup/setup_sequence.h"

#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumendesk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records the steps and the console lines, tagged with their stream, in the
// order they happen.
struct Recorder {
    std::vector<std::string> events;

    // Both functions keep a pointer to this recorder, so it must outlive them and must not be
    // moved.
    ConsoleLines console()
    {
        return { [this](const std::string& line) { events.push_back("out: " + line); },
            [this](const std::string& line) { events.push_back("err: " + line); } };
    }
};

// The defaults mean success and Continue, so a test sets just the outcomes it is about.
struct Outcomes {
    VoidResult migration {};
    VoidResult skills {};
    VoidResult prompts {};
    SetupFlow sidecar = SetupFlow::Continue;
    VoidResult tray {};
};

SetupSteps recording_steps(Recorder& recorder, const Outcomes& outcomes)
{
    // The result is copied into the returned function, because outcomes may be a temporary, as in
    // recording_steps(recorder, {}). The recorder is held by reference and has to outlive the
    // steps.
    auto step = [&recorder](const char* name, VoidResult result) {
        return [&recorder, name, result] {
            recorder.events.push_back(name);
            return result;
        };
    };
    SetupSteps steps;
    steps.run_startup_migration = step("migration", outcomes.migration);
    steps.ensure_skill_runtime = step("skills", outcomes.skills);
    steps.init_prompt_documents = step("prompts", outcomes.prompts);
    // This step, the Python task and the close confirmation return nothing, so they have no way to
    // report a failure to the sequence.
    steps.link_claude_skills_dir = [&recorder] { recorder.events.push_back("link"); };
    steps.start_python_environment_task = [&recorder] { recorder.events.push_back("python"); };
    steps.launch_api_sidecar = [&recorder, flow = outcomes.sidecar] {
        recorder.events.push_back("sidecar");
        return flow;
    };
    steps.build_tray = step("tray", outcomes.tray);
    steps.attach_close_confirmation = [&recorder] { recorder.events.push_back("close"); };
    steps.console = recorder.console();
    return steps;
}

TEST(SetupSequence, RunsEveryStepInOrderAfterTheFirstLogRecord)
{
    testing::TempHome home;
    Recorder recorder;
    SetupSteps steps = recording_steps(recorder, {});
    bool logged_before_migration = false;
    // Looks at the disk at the moment the migration is called; a check after the run could not
    // tell whether the log came first. It replaces the recording version, so it has to add its own
    // name to keep the list complete.
    steps.run_startup_migration = [&] {
        const auto logs = home.data() / "logs";
        logged_before_migration = std::filesystem::exists(logs / "app.log") && std::filesystem::exists(logs / "manifest.json");
        recorder.events.push_back("migration");
        return VoidResult {};
    };

    ASSERT_TRUE(run_setup_sequence(steps));
    // ElementsAre needs an exact match, so an unexpected console line would fail this too.
    EXPECT_THAT(recorder.events, ElementsAre("migration", "skills", "prompts", "link", "python", "sidecar", "tray", "close"));
    EXPECT_TRUE(logged_before_migration);
    const std::string record = testing::read_file(home.data() / "logs" / "app.log");
    EXPECT_THAT(record, HasSubstr("\"event\":\"setup.started\""));
    EXPECT_THAT(record, HasSubstr("\"module\":\"DesktopApp\""));
    EXPECT_THAT(testing::read_file(home.data() / "logs" / "manifest.json"), HasSubstr("app.log"));
}

// The file part runs on a thread of its own beside the window's building: it
// must reach no step that works with the window or the server.
TEST(SetupSequence, FilePartIsTheStepsBeforeThePythonTask)
{
    testing::TempHome home;
    Recorder recorder;
    SetupSteps steps = recording_steps(recorder, {});

    run_setup_file_steps(steps);
    EXPECT_THAT(recorder.events, ElementsAre("migration", "skills", "prompts", "link"));
    EXPECT_THAT(testing::read_file(home.data() / "logs" / "app.log"), HasSubstr("\"event\":\"setup.started\""));

    // Emptied so that the launch part is compared alone. Its four steps follow the four of the
    // file part, which together give the eight of the whole sequence.
    recorder.events.clear();
    ASSERT_TRUE(run_setup_launch_steps(steps));
    EXPECT_THAT(recorder.events, ElementsAre("python", "sidecar", "tray", "close"));
}

TEST(SetupSequence, FailingEarlyStepsPrintOneErrorLineEachAndTheSequenceGoesOn)
{
    testing::TempHome home;
    Recorder recorder;
    Outcomes outcomes;
    outcomes.migration = Error("Failed to create /x/logs: Permission denied");
    outcomes.skills = Error("Unable to determine home directory");
    outcomes.prompts = Error("disk full");

    ASSERT_TRUE(run_setup_sequence(recording_steps(recorder, outcomes)));
    // Each error line stands directly after the step that failed and before the next one, which
    // shows that it is printed at once and not gathered for the end.
    EXPECT_THAT(recorder.events,
        ElementsAre("migration", "err: [UserDataCompat] Failed to run startup compatibility migration: Failed to create /x/logs: Permission denied",
            "skills", "err: [Skills] Failed to initialize skill runtime: Unable to determine home directory",
            "prompts", "err: [PromptDocuments] Failed to initialize prompt documents: disk full",
            "link", "python", "sidecar", "tray", "close"));
}

TEST(SetupSequence, MissingServerCommandEndsWithSuccessBeforeTrayAndCloseConfirmation)
{
    testing::TempHome home;
    Recorder recorder;
    Outcomes outcomes;
    // Stop is a flow value and not an Error, so the sequence can end early and still answer with
    // success.
    outcomes.sidecar = SetupFlow::Stop;

    ASSERT_TRUE(run_setup_sequence(recording_steps(recorder, outcomes)));
    EXPECT_THAT(recorder.events, ElementsAre("migration", "skills", "prompts", "link", "python", "sidecar"));
}

TEST(SetupSequence, TrayFailureIsTheErrorThatEndsTheProgram)
{
    testing::TempHome home;
    Recorder recorder;
    Outcomes outcomes;
    outcomes.tray = Error("Failed to create tray menu");

    auto result = run_setup_sequence(recording_steps(recorder, outcomes));
    ASSERT_FALSE(result);
    // The text is handed back without a prefix and no "err:" line is recorded, unlike the early
    // steps, whose failures are printed and then passed over.
    EXPECT_EQ(result.error().message(), "Failed to create tray menu");
    EXPECT_THAT(recorder.events, ElementsAre("migration", "skills", "prompts", "link", "python", "sidecar", "tray"));
}

} // namespace
} // namespace lumendesk
