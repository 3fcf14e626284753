/*
 * Checks how the server's output turns into log records and when its process is killed.
 * ScriptedEvents feeds a fixed queue of events to forward_sidecar_output, and record_lines() reads
 * the resulting log files back from the temporary home. A table fixes the level given to single
 * lines. The last test stores CountedProcess objects in an ApiSidecar and counts the kills.
 */
#include "sidecar/api_sidecar.h"
#include "sidecar/sidecar_output.h"
#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using ::testing::ElementsAre;

namespace {

using Kind = ChildEvent::Kind;

class ScriptedEvents : public ChildEvents {
public:
    explicit ScriptedEvents(std::deque<ChildEvent> events) : m_events(std::move(events)) {}
    // An empty queue answers nullopt, which plays the part of a channel that has closed.
    std::optional<ChildEvent> next() override
    {
        if (m_events.empty())
            return std::nullopt;
        ChildEvent event = std::move(m_events.front());
        m_events.pop_front();
        return event;
    }
    // Lets a test see how many events the forwarder did not fetch.
    size_t left() const { return m_events.size(); }

private:
    std::deque<ChildEvent> m_events;
};

// Each line of a log file is a JSON object of its own. Three of its fields are joined with blanks,
// and the others are left out of the comparison.
std::vector<std::string> record_lines(const TempHome& home, const char* file)
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(home.data() / "logs" / file));
    for (std::string line; std::getline(in, line);) {
        Json record = Json::parse(line);
        lines.push_back(std::string(record["module"]) + " " + std::string(record["event"]) + " " + std::string(record["message"]));
    }
    return lines;
}

} // namespace

TEST(SidecarLineLevels, FollowTheKeywordsWithoutRegardToAsciiCase)
{
    // On stderr a line is Warn unless an error keyword raises it; "errno" does not contain "error"
    // and stays Warn. On stdout those keywords change nothing, and "debug" counts in brackets or
    // between blanks, but not at the start of a line or inside "debugging".
    struct Case {
        const char* line;
        LogLevel on_stderr;
        LogLevel on_stdout;
    } cases[] = {
        { "Server listening on 2620", LogLevel::Warn, LogLevel::Info },
        { "ERROR: database locked", LogLevel::Error, LogLevel::Info },
        { "request Failed after retry", LogLevel::Error, LogLevel::Info },
        { "UnhandledPromiseRejection", LogLevel::Error, LogLevel::Info },
        { "uncaught exception in worker", LogLevel::Error, LogLevel::Info },
        { "FATAL", LogLevel::Error, LogLevel::Info },
        { "app crashed", LogLevel::Error, LogLevel::Info },
        { "errno 2 (no such file)", LogLevel::Warn, LogLevel::Info },
        { "[Debug] cache warm", LogLevel::Warn, LogLevel::Debug },
        { "level DEBUG message", LogLevel::Warn, LogLevel::Debug },
        { "debug at the start", LogLevel::Warn, LogLevel::Info },
        { "debugging tips", LogLevel::Warn, LogLevel::Info },
        // Only ASCII letters are folded: a dotless capital I stays itself.
        { "FAİLED", LogLevel::Warn, LogLevel::Info },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(stderr_line_level(c.line), c.on_stderr);
        EXPECT_EQ(stdout_line_level(c.line), c.on_stdout);
    }
}

TEST(SidecarOutput, RecordsEveryNonBlankLineUntilTheServerEnds)
{
    TempHome home;
    // The first line is trimmed of Unicode blanks too, and the second consists of nothing else, so
    // it leaves no record. The lone byte C3 is not valid UTF-8 and becomes U+FFFD, the bytes EF BF
    // BD. An Error event is recorded and the loop goes on.
    ScriptedEvents events({
        { Kind::StdoutLine, "\xE3\x80\x80 trimmed \xC2\xA0\t", {} },
        { Kind::StdoutLine, " \xE2\x80\x83 ", {} },
        { Kind::StderrLine, "bad \xC3 byte", {} },
        { Kind::Error, "cannot read the child's output", {} },
        { Kind::Terminated, {}, { std::nullopt, 15 } },
        { Kind::StdoutLine, "after the end", {} },
    });
    forward_sidecar_output(events);

    // The loop stops at Terminated without fetching the event behind it.
    EXPECT_EQ(events.left(), 1u);
    EXPECT_THAT(record_lines(home, "app.log"), ElementsAre(
        "DesktopSidecar sidecar.output_listener [API] Listening for sidecar output...",
        "ApiSidecarStdout sidecar.stdout trimmed"));
    // The end by signal 15 has no exit code, hence None; the closing record follows the
    // termination record.
    EXPECT_THAT(record_lines(home, "warn.log"), ElementsAre(
        "ApiSidecarStderr sidecar.stderr bad \xEF\xBF\xBD byte",
        "DesktopSidecar sidecar.terminated [API] ⚠️  Process terminated with status: TerminatedPayload { code: None, signal: Some(15) }",
        "DesktopSidecar sidecar.output_ended [API] ⚠️  Event loop ended - no more output"));
    EXPECT_THAT(record_lines(home, "crash.log"), ElementsAre(
        "DesktopSidecar sidecar.spawn_error [API SPAWN ERROR] cannot read the child's output"));
}

TEST(SidecarOutput, ChannelThatClosesWithoutTerminationStillEndsTheTask)
{
    TempHome home;
    ScriptedEvents events({ { Kind::StdoutLine, "only line", {} } });
    forward_sidecar_output(events);

    // No termination record here: the closed channel alone leads to the closing record.
    EXPECT_THAT(record_lines(home, "warn.log"), ElementsAre(
        "DesktopSidecar sidecar.output_ended [API] ⚠️  Event loop ended - no more output"));
    Json manifest = Json::parse(read_file(home.data() / "logs" / "manifest.json"));
    EXPECT_TRUE(manifest["files"].contains("warn.log"));
}

namespace {

// The count lives in the test because the sidecar owns and destroys the process, and the number is
// read after that. Destroying this object does not count as a kill.
class CountedProcess : public ChildProcess {
public:
    explicit CountedProcess(int& kills) : m_kills(kills) {}
    int pid() const override { return 4242; }
    VoidResult kill() override
    {
        ++m_kills;
        return {};
    }

private:
    int& m_kills;
};

} // namespace

TEST(ApiSidecarState, ReplacedHandleIsReleasedWithoutKillAndTheLastOneDiesWithTheState)
{
    int first_kills = 0;
    int second_kills = 0;
    {
        // The inner scope destroys the state before the counts are read.
        ApiSidecar sidecar;
        sidecar.store(std::make_unique<CountedProcess>(first_kills));
        sidecar.store(std::make_unique<CountedProcess>(second_kills));
        EXPECT_TRUE(sidecar.has_process());
    }
    // Storing a second process destroyed the first handle without a kill, while the one still held
    // at the end was killed once.
    EXPECT_EQ(first_kills, 0);
    EXPECT_EQ(second_kills, 1);

    ApiSidecar emptied;
    int kills = 0;
    emptied.store(std::make_unique<CountedProcess>(kills));
    emptied.take([](std::unique_ptr<ChildProcess> process) { ASSERT_TRUE(process); });
    // The callback also runs when nothing is stored, and then gets an empty pointer.
    emptied.take([](std::unique_ptr<ChildProcess> process) { EXPECT_FALSE(process); });
    EXPECT_FALSE(emptied.has_process());
    // The taken handle was destroyed when its callback ended, and neither that nor the taking
    // itself killed the process.
    EXPECT_EQ(kills, 0);
}
