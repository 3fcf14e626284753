/*
 * Runs real shell scripts through the child process launcher and checks the events, exit status
 * and process lifetimes that result. A test usually builds a command, starts it through the
 * fixture, waits for its end and then examines the recorded events, split by stream. Tests about
 * grandchildren or released handles pass process ids around and watch them from outside, since no
 * handle covers those processes. Several of them must kill a long sleep themselves, as it would
 * otherwise outlive the test.
 */
#include "sidecar/child_process.h"
#include "support/processes.h"
#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

using namespace lumendesk;
using namespace lumendesk::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Kind = ChildEvent::Kind;

// The script is a single argument to -c, so the shell parses all of it, quotes and redirections
// included. Tests adjust the other settings on the returned command.
ChildCommand shell(std::string script)
{
    return ChildCommand { "/bin/sh", { "-c", std::move(script) }, {}, false };
}

// Keeps the order within one stream but loses the order between the two.
std::vector<std::string> lines_of(const std::vector<ChildEvent>& events, Kind kind)
{
    std::vector<std::string> lines;
    for (const auto& event : events) {
        if (event.kind == kind)
            lines.push_back(event.text);
    }
    return lines;
}

// Gives a value only when termination is the very last event. Comparing the result with an
// expected exit therefore also fails if a line arrives after the termination or if none was
// reported.
std::optional<ProcessExit> exit_of(const std::vector<ChildEvent>& events)
{
    if (events.empty() || events.back().kind != Kind::Terminated)
        return std::nullopt;
    return events.back().exit;
}

class ChildProcesses : public ::testing::Test {
protected:
    std::unique_ptr<RunningChild> start(const ChildCommand& command)
    {
        auto spawned = m_launcher->spawn(command);
        // An ASSERT macro returns void and cannot be used in a function with a result. The failure
        // is recorded here and null returned, so tests must check the pointer before using it.
        EXPECT_TRUE(spawned.has_value()) << (spawned ? "" : spawned.error().message());
        if (!spawned)
            return nullptr;
        return std::make_unique<RunningChild>(std::move(*spawned));
    }

    std::unique_ptr<ChildProcessLauncher> m_launcher = make_child_process_launcher();
};

} // namespace

TEST_F(ChildProcesses, BothStreamsArriveLineByLineAndTerminationComesLast)
{
    auto child = start(shell("echo one; echo two >&2; printf 'crlf\\r\\n'; echo three; printf 'unfinished'; exit 3"));
    ASSERT_TRUE(child && child->wait_for_end());
    auto events = child->events();
    // The carriage return before the newline is stripped, and text without a final newline still
    // counts as a line.
    EXPECT_THAT(lines_of(events, Kind::StdoutLine), ElementsAre("one", "crlf", "three", "unfinished"));
    EXPECT_THAT(lines_of(events, Kind::StderrLine), ElementsAre("two"));
    EXPECT_EQ(exit_of(events), (ProcessExit { 3, std::nullopt }));
}

TEST_F(ChildProcesses, NoLineIsLostWhenTheChildExitsRightAfterWriting)
{
    // The numbers up to 20000 take 108894 bytes, more than the usual 64 KiB Linux pipe buffer, so
    // the child can finish only if its output is drained while it runs. The 23893 bytes on stderr
    // fit into the buffer and may still be unread when the child exits.
    auto child = start(shell("seq 1 20000; seq 1 5000 >&2"));
    ASSERT_TRUE(child && child->wait_for_end());
    auto events = child->events();
    auto out = lines_of(events, Kind::StdoutLine);
    auto err = lines_of(events, Kind::StderrLine);
    ASSERT_EQ(out.size(), 20000u);
    ASSERT_EQ(err.size(), 5000u);
    EXPECT_EQ(out.back(), "20000");
    EXPECT_EQ(err.back(), "5000");
    EXPECT_EQ(exit_of(events), (ProcessExit { 0, std::nullopt }));
}

TEST_F(ChildProcesses, DeathBySignalIsReportedAsTheSignal)
{
    // The shell signals itself, so there is no exit code and only the signal is set.
    auto child = start(shell("kill -TERM $$"));
    ASSERT_TRUE(child && child->wait_for_end());
    EXPECT_EQ(exit_of(child->events()), (ProcessExit { std::nullopt, SIGTERM }));
}

TEST_F(ChildProcesses, ChildGetsInheritedEnvironmentWithAdditionsAndNothingElseOfOurs)
{
    // Both variables must be set before the spawn: one has to be passed on unchanged, the other to
    // lose against the addition of the same name.
    setenv("LUMENDESK_TEST_INHERITED", "kept", 1);
    setenv("LUMENDESK_TEST_REPLACED", "old", 1);
    // A descriptor without close-on-exec must not reach the child.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // Here $$ is the pid of the shell even inside the substitution, so the listings show the
    // shell's descriptors and not those of ls. Field 5 of stat is the process group. Six lines are
    // expected: the variables, the target of stdin, three descriptors and the group; cat adds
    // none.
    auto command = shell("echo \"$LUMENDESK_TEST_INHERITED $LUMENDESK_TEST_REPLACED $LUMENDESK_TEST_ADDED\"; "
                         "readlink /proc/$$/fd/0; ls /proc/$$/fd; cat; echo pgid $(cut -d' ' -f5 /proc/$$/stat) pid $$");
    command.environment_additions = { { "LUMENDESK_TEST_REPLACED", "new" }, { "LUMENDESK_TEST_ADDED", "added" } };
    auto child = start(command);
    ASSERT_TRUE(child && child->wait_for_end());
    ::close(leaked);
    auto out = lines_of(child->events(), Kind::StdoutLine);
    ASSERT_EQ(out.size(), 6u) << ::testing::PrintToString(out);
    EXPECT_EQ(out[0], "kept new added");
    EXPECT_EQ(out[1], "/dev/null");
    // Only the three standard descriptors are open in the shell.
    EXPECT_EQ(out[2], "0");
    EXPECT_EQ(out[3], "1");
    EXPECT_EQ(out[4], "2");
    // `cat` saw the end of input at once; the shell leads its own group.
    EXPECT_EQ(out[5], "pgid " + std::to_string(child->process().pid()) + " pid " + std::to_string(child->process().pid()));
}

TEST_F(ChildProcesses, KillEndsTheWholeProcessGroup)
{
    // Prints the pid of the background sleep, then waits, so the shell is still alive when the
    // kill comes.
    auto child = start(shell("sleep 1000 & echo $!; wait"));
    ASSERT_TRUE(child);
    // Once the line has arrived, the sleep is known to exist and its pid can be watched.
    auto line = child->wait_for([](const ChildEvent& event) { return event.kind == Kind::StdoutLine; });
    ASSERT_TRUE(line);
    WatchedPid grandchild(std::stoi(line->text));

    ASSERT_TRUE(child->process().kill().has_value());
    ASSERT_TRUE(child->wait_for_end());
    EXPECT_EQ(exit_of(child->events()), (ProcessExit { std::nullopt, SIGKILL }));
    // The sleep is not a direct child of the test, so its end shows that the signal went to the
    // group and not to the shell alone.
    EXPECT_TRUE(grandchild.ended_within(5s));
}

TEST_F(ChildProcesses, KillAfterTheChildHasEndedSignalsNobody)
{
    auto child = start(shell("exit 0"));
    ASSERT_TRUE(child && child->wait_for_end());
    // The pid of a reaped process may be given to a new one, so a late kill has to return an error
    // instead of sending a signal.
    auto killed = child->process().kill();
    ASSERT_FALSE(killed.has_value());
    EXPECT_THAT(killed.error().message(), HasSubstr("has already exited"));
}

TEST_F(ChildProcesses, GrandchildHoldingThePipeDelaysTerminationOnlyBriefly)
{
    // The sleep inherits the shell's output pipe and keeps it open, so end of file would not come
    // for 1000 seconds. The end must be reported within 5 seconds all the same, with the last line
    // included.
    auto child = start(shell("sleep 1000 & echo $!; echo last"));
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait_for_end(5s));
    auto events = child->events();
    auto out = lines_of(events, Kind::StdoutLine);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "last");
    EXPECT_EQ(exit_of(events), (ProcessExit { 0, std::nullopt }));
    // The shell exited normally and nobody signalled its group, so the sleep is still running.
    WatchedPid(std::stoi(out[0])).kill();
}

TEST_F(ChildProcesses, ReleasedHandleLeavesTheChildRunning)
{
    auto spawned = m_launcher->spawn(shell("sleep 1000"));
    ASSERT_TRUE(spawned.has_value());
    // The pid has to be read before the handle is released in the next step.
    WatchedPid watched(spawned->process->pid());
    spawned->process.reset();
    spawned->events.reset();
    // Survival can only be observed for a limited time, so this wait is short; the later one, for
    // an end that should come, is generous.
    EXPECT_FALSE(watched.ended_within(200ms));
    watched.kill();
    EXPECT_TRUE(watched.ended_within(5s));
}

TEST_F(ChildProcesses, ProgramThatCannotBeExecutedFailsTheSpawn)
{
    TempHome home;
    struct Case {
        const char* name;
        const char* content;
        mode_t mode;
        const char* reason;
    } cases[] = {
        { "no-exec-bit", "#!/bin/sh\necho hi\n", 0644, "Permission denied" },
        { "not-a-program", "just text\n", 0755, "Exec format error" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = home.path() / c.name;
        write_file(file, c.content);
        std::filesystem::permissions(file, static_cast<std::filesystem::perms>(c.mode));
        auto command = m_launcher->installed_program(home.path(), c.name);
        // Finding the program succeeds in both cases, so the error has to come from the spawn.
        ASSERT_TRUE(command.has_value());
        auto spawned = m_launcher->spawn(*command);
        ASSERT_FALSE(spawned.has_value());
        EXPECT_THAT(spawned.error().message(), HasSubstr("cannot execute " + file.native() + ": " + c.reason));
    }
}

TEST_F(ChildProcesses, InstalledProgramMustExistInTheFolder)
{
    TempHome home;
    auto missing = m_launcher->installed_program(home.path(), "lumendesk-api");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "program not found: " + (home.path() / "lumendesk-api").native());
    EXPECT_FALSE(m_launcher->installed_program(home.path(), "../sh").has_value());

    // An empty file is enough to be found; whether it can run shows only at the spawn.
    write_file(home.path() / "lumendesk-api", "");
    auto found = m_launcher->installed_program(home.path(), "lumendesk-api");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(describe_command(*found), "Command { program: \"" + (home.path() / "lumendesk-api").native() + "\", args: [] }");
}

// Forks a process in the middle that starts the sleep, reports its pid through a pipe and exits.
// The test then watches the orphaned sleep, which must end only when the setting asks for it.
TEST_F(ChildProcesses, ChildStartedToDieWithUsEndsWhenWeEnd)
{
    for (bool killed_with_parent : { true, false }) {
        SCOPED_TRACE(killed_with_parent);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            ::close(report[0]);
            auto command = shell("sleep 1000");
            command.killed_with_parent = killed_with_parent;
            auto spawned = make_child_process_launcher()->spawn(command);
            // A failed spawn is reported as -1, which the check for a positive pid catches on the
            // other side.
            pid_t pid = spawned ? spawned->process->pid() : -1;
            (void)!::write(report[1], &pid, sizeof pid);
            ::_exit(101);
        }
        ::close(report[1]);
        // This side has closed its write end, so a forked process that dies before reporting gives
        // end of file and a failed assertion, not a read that blocks.
        pid_t grandchild = -1;
        ASSERT_EQ(::read(report[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
        ::close(report[0]);
        ASSERT_GT(grandchild, 0);
        WatchedPid watched(grandchild);
        int status = 0;
        // Reaps the middle process and makes sure it is gone before the sleep is judged. The exit
        // code 101 shows that it got to its last statement.
        ASSERT_EQ(::waitpid(parent, &status, 0), parent);
        EXPECT_EQ(WEXITSTATUS(status), 101);
        if (killed_with_parent) {
            EXPECT_TRUE(watched.ended_within(5s));
        } else {
            EXPECT_FALSE(watched.ended_within(300ms));
            watched.kill();
        }
    }
}
