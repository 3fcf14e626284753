#include "common/program_run.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

using namespace lumendesk;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

ProgramRun shell(std::string script)
{
    return { "/bin/sh", { "-c", std::move(script) }, {}, std::nullopt };
}

} // namespace

TEST(ProgramRun, ChildGetsArgumentsAddedEnvironmentAndNoStandardInput)
{
    setenv("LUMENDESK_RUN_KEEP", "kept", 1);
    setenv("LUMENDESK_RUN_SWAP", "old", 1);
    ProgramRun run = shell("printf '%s|' \"$@\"; printf '%s %s ' \"$LUMENDESK_RUN_KEEP\" \"$LUMENDESK_RUN_SWAP\"; "
                           "env | grep -c '^LUMENDESK_RUN_SWAP='; readlink /proc/self/fd/0 >&2");
    run.arguments.insert(run.arguments.end(), { "sh", "a b", "", "$HOME;x" });
    run.environment_additions = { { "LUMENDESK_RUN_SWAP", "new" } };
    auto outcome = run_program(run);
    unsetenv("LUMENDESK_RUN_KEEP");
    unsetenv("LUMENDESK_RUN_SWAP");
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->standard_output, "a b||$HOME;x|kept new 1\n");
    EXPECT_EQ(outcome->standard_error, "/dev/null\n");
    EXPECT_EQ(outcome->exit, (ProcessExit { 0, std::nullopt }));
}

TEST(ProgramRun, BothLargeStreamsAreDrainedAndTheEndIsReported)
{
    // Far more than a pipe holds on each stream: a reader of one stream only
    // would leave the child blocked on the other.
    auto outcome = run_program(shell("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; exit 7"));
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->standard_output.size(), 3000000u);
    EXPECT_EQ(outcome->standard_error.size(), 2000000u);
    EXPECT_EQ(outcome->exit.code, 7);
    EXPECT_FALSE(outcome->succeeded());

    auto killed = run_program(shell("kill -TERM $$"));
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->exit, (ProcessExit { std::nullopt, SIGTERM }));
    EXPECT_FALSE(killed->succeeded());
}

TEST(ProgramRun, ProgramsThatCannotStartFailWithTheReason)
{
    TempHome home;
    write_file(home.path() / "not-executable", "#!/bin/sh\n");
    auto refused = run_program({ home.path() / "not-executable", {}, {}, std::nullopt });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Permission denied");
    auto missing = run_program({ "lumendesk-no-such-program", {}, {}, std::nullopt });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory");
}

TEST(ProgramRun, BareNameIsFoundThroughPath)
{
    auto found = run_program({ "sh", { "-c", "echo found" }, {}, std::nullopt });
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->standard_output, "found\n");
}

TEST(ProgramRun, TimeLimitStopsTheWholeGroup)
{
    ProgramRun run = shell("sleep 30 & sleep 30");
    run.time_limit = std::chrono::milliseconds(300);
    auto started = std::chrono::steady_clock::now();
    auto outcome = run_program(run);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "timed out after 300 milliseconds and was stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}
