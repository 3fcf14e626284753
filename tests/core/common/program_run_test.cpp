/*
 * Starts real shell children through `run_program` and checks what they receive, what is reported
 * of their output and end, and how they are stopped. Where a process must be watched from outside,
 * its script writes process ids to the file named by PIDS; the test waits for them, stops the
 * program, then polls /proc until the process no longer runs. The tests therefore need a Linux
 * /proc.
 */
#include "common/program_run.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace lumendesk;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

// Arguments appended after the script become the shell's $0, $1 and so on.
ProgramRun shell(std::string script)
{
    return { "/bin/sh", { "-c", std::move(script) }, {}, std::nullopt };
}

// Waits (a generous while at most) for the file a child writes its process
// ids into; answers them.
std::vector<pid_t> pids_written_to(const fs::path& file, std::size_t count)
{
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        // Each round opens the file afresh and reads it from the start, so a file that is missing
        // or half written just leads to another try.
        std::ifstream in(file);
        std::vector<pid_t> pids;
        pid_t pid = 0;
        while (in >> pid)
            pids.push_back(pid);
        if (pids.size() >= count)
            return pids;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// Gone, or a zombie nobody collects (whoever adopted it): it runs no more.
bool runs(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The line looks like "123 (sleep) S ...". The name may itself contain spaces or brackets, so
    // the state letter is found from the last ")".
    auto close = line.rfind(')');
    // A line that cannot be read this way counts as running, so a doubt fails the test instead of
    // passing it.
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// Waits a generous while for the process to stop running.
bool ends(pid_t pid)
{
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (runs(pid)) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST(ProgramRun, ChildGetsArgumentsAddedEnvironmentAndNoStandardInput)
{
    setenv("LUMENDESK_RUN_KEEP", "kept", 1);
    setenv("LUMENDESK_RUN_SWAP", "old", 1);
    // Prints each argument followed by "|", then both variables and the number of SWAP entries,
    // which shows that the old value was replaced and not listed twice. The target of standard
    // input goes to the error stream.
    ProgramRun run = shell("printf '%s|' \"$@\"; printf '%s %s ' \"$LUMENDESK_RUN_KEEP\" \"$LUMENDESK_RUN_SWAP\"; "
                           "env | grep -c '^LUMENDESK_RUN_SWAP='; readlink /proc/self/fd/0 >&2");
    // "sh" becomes $0, so "$@" starts at "a b". The empty argument must survive, and "$HOME;x"
    // must arrive unexpanded.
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
    // A process ended by a signal has no exit code, so exactly one of the two fields is set.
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
    // The background sleep inherits the output pipes. If only the shell were stopped, they would
    // stay open for the full 30 seconds, which the time check at the end would catch.
    ProgramRun run = shell("sleep 30 & sleep 30");
    run.time_limit = std::chrono::milliseconds(300);
    auto started = std::chrono::steady_clock::now();
    auto outcome = run_program(run);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "timed out after 300 milliseconds and was stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ProgramRun, EndingTheGroupsStopsRunningProgramsAndTheirHelpersAndStartsNoMore)
{
    // The leader and its helper each ignore SIGTERM or not; whatever is left
    // after the first signal gets SIGKILL, the helper of a leader that ended
    // at once included.
    struct Case {
        const char* name;
        const char* script;
        ProcessExit leader_exit;
    };
    // An ignored signal stays ignored in children and across exec. A trap in the main shell
    // therefore covers both processes, while one inside the brackets covers only the helper.
    const Case cases[] = {
        { "both ignore SIGTERM", "trap '' TERM; sleep 30 & echo $$ $! > \"$PIDS\"; wait", { std::nullopt, SIGKILL } },
        { "only the helper ignores it", "(trap '' TERM; exec sleep 30) & echo $$ $! > \"$PIDS\"; wait", { std::nullopt, SIGTERM } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ChildGroups groups;
        ProgramRun run = shell(c.script);
        run.environment_additions = { { "PIDS", (home.path() / "pids").native() } };
        // Filled by the runner thread, so it may be read only after the join.
        std::optional<Result<ProgramOutcome>> outcome;
        std::thread runner([&] { outcome = run_program(run, groups); });
        // Waits until both processes exist; ending the groups earlier could stop the script before
        // it wrote their ids.
        auto pids = pids_written_to(home.path() / "pids", 2);
        ASSERT_EQ(pids.size(), 2u);
        groups.end_all(std::chrono::milliseconds(300), std::chrono::seconds(10));
        runner.join();
        ASSERT_TRUE(*outcome) << outcome->error().message();
        EXPECT_EQ((*outcome)->exit, c.leader_exit);
        // The second id is $!, the helper; the outcome above speaks only for the leader.
        EXPECT_TRUE(ends(pids[1])) << "the helper still runs";

        // The ended groups stay closed: even a harmless new program is refused.
        auto refused = run_program(shell("true"), groups);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "Operation canceled");
    }
}

TEST(ProgramRun, TheProgramEndsWhenTheProcessThatRanItIsKilled)
{
    TempHome home;
    const fs::path pids = home.path() / "pids";
    // A process of its own runs the program, so it can be killed as the
    // desktop program would be.
    pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    // The forked child must leave through `_exit`; returning from here would run the remaining
    // tests a second time.
    if (middle == 0) {
        // exec keeps the process id, so the id written by the shell is that of the sleep itself.
        ProgramRun run = shell("echo $$ > \"$PIDS\"; exec sleep 30");
        run.environment_additions = { { "PIDS", pids.native() } };
        (void)run_program(run);
        ::_exit(0);
    }
    // The program must be running before its parent is killed. The result is asserted only after
    // the kill and the wait, so a failure leaves no middle process behind.
    auto program = pids_written_to(pids, 1);
    ::kill(middle, SIGKILL);
    ::waitpid(middle, nullptr, 0);
    ASSERT_EQ(program.size(), 1u);
    EXPECT_TRUE(ends(program[0])) << "the program outlived the process that ran it";
}
