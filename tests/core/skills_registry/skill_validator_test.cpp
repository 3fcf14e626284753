/*
 * Runs the skill validator through small shell scripts that stand in for Python, and checks how
 * its output, its process and its file locations are handled. The runner starts the interpreter
 * with "-I", the script and the skill folder, collects standard output and parses it as a strict
 * JSON report. Since the stubs print the file given as second argument, a test chooses the report
 * by writing that file. The remaining cases cover arguments, standard input, start failures, the
 * time limit, and the search for script and interpreter.
 */
#include "skills_registry/skill_validator.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

const std::string CLEAN = R"({"completeness":{"passed":true,"issues":[]},"security":{"status":"pass","risk_level":null,"findings":[]}})";

// Replaces the permissions with read, write and execute for the owner. Without the execute bit the
// system would refuse to start the file as a program.
void write_program(const fs::path& file, const std::string& text)
{
    write_file(file, text);
    fs::permissions(file, fs::perms::owner_all);
}

// A stand-in interpreter: prints the "script" file's bytes and exits 1, so
// the exit status can be seen to play no part.
struct StubValidator {
    // Must stay the first member: the two paths below are initialised from it, and members are
    // initialised in order of declaration.
    TempHome home;
    fs::path interpreter = home.path() / "bin" / "stub-python";
    fs::path script = home.path() / "validate.py";

    StubValidator() { write_program(interpreter, "#!/bin/sh\ncat \"$2\"\necho 'noise on stderr' >&2\nexit 1\n"); }

    // Writes the wanted output to the script path, which the stub then prints, as "$2" is the
    // script after "-I". The "skill" folder is never created, because the stub does not look at
    // it.
    Result<ValidatorOutput> run(const std::string& output)
    {
        write_file(script, output);
        return run_skill_validator(interpreter.native(), script, home.path() / "skill");
    }
};

} // namespace

TEST(SkillValidator, ReportsAreReadStrictly)
{
    using Check = std::function<void(const ValidatorOutput&)>;
    // A row with a check expects a report that parses; a row with nullptr expects a failure whose
    // reason begins with reason_start.
    struct Row {
        const char* what;
        std::string output;
        Check check;              // set for a report that reads
        std::string reason_start; // else the start of the parse reason
    };
    // Leaves the findings array open, so whatever is appended has to supply the findings and the
    // closing "]}}".
    const std::string finding_head = R"({"completeness":{"passed":true,"issues":[]},"security":{"status":"warn","findings":[)";
    // Inserts its argument as raw JSON, so the same helper can produce null, a number or, with
    // quotes included, a string.
    auto with_line = [&](const std::string& line) {
        return finding_head + R"({"severity":"low","category":"c","file":"f","line":)" + line + R"(,"message":"m"}]}})";
    };
    const std::vector<Row> rows = {
        { "a valid report, exit status 1", CLEAN,
          [](const ValidatorOutput& out) {
              EXPECT_TRUE(out.completeness.passed);
              EXPECT_EQ(out.security.status, "pass");
          },
          "" },
        { "white space around the report", " \t\r\n" + CLEAN + "\n\n", [](const ValidatorOutput&) {}, "" },
        { "security with only a status", R"({"completeness":{"passed":false,"issues":[{"file":"SKILL.md","message":"m"}]},"security":{"status":"pass"}})",
          [](const ValidatorOutput& out) {
              // Findings that are left out read as an empty list, unlike an explicit null, which
              // is refused further down.
              EXPECT_TRUE(out.security.findings.empty());
              EXPECT_FALSE(out.security.risk_level);
              // An ASSERT here leaves only this lambda, which is enough to protect the index on
              // the next line.
              ASSERT_EQ(out.completeness.issues.size(), 1u);
              EXPECT_FALSE(out.completeness.issues[0].line);
          },
          "" },
        { "risk level null", R"({"completeness":{"passed":true,"issues":[]},"security":{"status":" Fail ","risk_level":null}})",
          [](const ValidatorOutput& out) {
              EXPECT_FALSE(out.security.risk_level);
              EXPECT_EQ(out.security.status, " Fail "); // kept exactly
          },
          "" },
        { "risk level in camelCase is skipped", R"({"completeness":{"passed":true,"issues":[]},"security":{"status":"fail","riskLevel":"high","risk_level":"High"}})",
          [](const ValidatorOutput& out) { EXPECT_EQ(out.security.risk_level, "High"); }, "" },
        { "only the camelCase risk level", R"({"completeness":{"passed":true,"issues":[]},"security":{"status":"fail","riskLevel":"high"}})",
          [](const ValidatorOutput& out) { EXPECT_FALSE(out.security.risk_level); }, "" },
        { "line null", with_line("null"), [](const ValidatorOutput& out) { EXPECT_FALSE(out.security.findings.at(0).line); }, "" },
        { "line at the top of its range", with_line("4294967295"),
          [](const ValidatorOutput& out) { EXPECT_EQ(out.security.findings.at(0).line, 4294967295u); }, "" },
        { "the array form", R"([[true,[["SKILL.md",3,"m"]]],["pass","low",[["high","c","f",null,"m","e"]]]])",
          [](const ValidatorOutput& out) {
              // In the array form the position decides the field: ["SKILL.md",3,"m"] is file, line
              // and message, and the sixth item of a finding is its evidence.
              EXPECT_EQ(out.completeness.issues.at(0).line, 3u);
              EXPECT_EQ(out.security.findings.at(0).evidence, "e");
              EXPECT_EQ(out.security.risk_level, "low");
          },
          "" },
        { "bad UTF-8 inside a string", finding_head + "{\"severity\":\"low\",\"category\":\"c\",\"file\":\"a\xFF" "b\",\"message\":\"m\"}]}}",
          [](const ValidatorOutput& out) { EXPECT_EQ(out.security.findings.at(0).file, "a\xEF\xBF\xBD" "b"); }, "" },
        { "findings null", R"({"completeness":{"passed":true,"issues":[]},"security":{"status":"pass","findings":null}})", nullptr,
          "invalid type: null" },
        { "line -1", with_line("-1"), nullptr, "invalid value" },
        { "line 2.5", with_line("2.5"), nullptr, "invalid type: floating point" },
        { "line 2^32", with_line("4294967296"), nullptr, "invalid value: integer out of range" },
        { "line as a string", with_line("\"3\""), nullptr, "invalid type: string" },
        { "severity twice",
          finding_head + R"({"severity":"high","category":"c","severity":"low","file":"f","message":"m"}]}})", nullptr,
          "duplicate field `severity`" },
        { "risk level twice, the first null", R"({"completeness":{"passed":true,"issues":[]},"security":{"status":"fail","risk_level":null,"risk_level":"high"}})",
          nullptr, "duplicate field `risk_level`" },
        { "an empty object", "{}", nullptr, "missing field `completeness` at line 1 column 2" },
        { "security missing", R"({"completeness":{"passed":true,"issues":[]}})", nullptr, "missing field `security`" },
        { "passed as a string", R"({"completeness":{"passed":"true","issues":[]},"security":{"status":"pass"}})", nullptr,
          "invalid type: string" },
        { "not an object", "[1]", nullptr, "invalid type" },
        { "text before the report", "Starting validator\n" + CLEAN, nullptr, "expected value at line 1 column 1" },
        { "text after the report", CLEAN + "\ndone", nullptr, "trailing characters at line 2 column 1" },
        { "a byte-order mark", "\xEF\xBB\xBF" + CLEAN, nullptr, "expected value at line 1 column" },
        { "bad UTF-8 outside a string", "{\"completeness\":\xFF" + CLEAN.substr(16), nullptr, "expected value at line 1 column 17" },
        { "no output at all", "", nullptr, "EOF while parsing a value at line 1 column 0" },
    };

    StubValidator stub;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto report = stub.run(row.output);
        // A std::function made from nullptr is empty and tests false, which sends the row to the
        // failure checks below.
        if (row.check) {
            ASSERT_TRUE(report) << report.error().message();
            row.check(*report);
            continue;
        }
        ASSERT_FALSE(report);
        const std::string head = "Failed to parse validator output from " + stub.script.native() + ": ";
        const std::string& message = report.error().message();
        // This has to hold before the next check, which cuts the message at head.size() to reach
        // the parse reason.
        ASSERT_EQ(message.rfind(head, 0), 0u) << message;
        EXPECT_EQ(message.substr(head.size(), row.reason_start.size()), row.reason_start) << message;
        // The whole decoded output closes the message, so the user sees what the validator said.
        std::string decoded = row.output;
        // The prefix {"completeness": is 16 bytes long, so the stray byte sits at column 17 and
        // substr(16) resumes after the colon. Decoding turns that byte into U+FFFD, written EF BF
        // BD. The row with the byte-order mark needs no such change, as EF BB BF is valid UTF-8.
        if (row.what == std::string("bad UTF-8 outside a string"))
            decoded = "{\"completeness\":\xEF\xBF\xBD" + CLEAN.substr(16);
        // With no output at all the message still ends in ". Output: ", followed by nothing.
        const std::string tail = ". Output: " + decoded;
        ASSERT_GE(message.size(), tail.size());
        EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    }
}

TEST(SkillValidator, ScriptAndFolderReachTheInterpreterAsSingleArguments)
{
    TempHome home;
    fs::path interpreter = home.path() / "stub-python";
    fs::path script = home.path() / "with space" / "validate.py";
    // The space, the semicolon and the $( ) would each mean something to a shell, so the name
    // arrives whole only if it is passed as one argument.
    fs::path skill = home.path() / "my skill; $(touch pwned)";
    write_file(script, CLEAN);
    // Both streams must be drained at once: a megabyte on standard error
    // before the report would block a reader that waits on one pipe only.
    write_program(interpreter, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (home.path() / "args").native()
                                   + "\"\nhead -c 1048576 /dev/zero >&2\ncat \"$2\"\n");
    auto report = run_skill_validator(interpreter.native(), script, skill);
    ASSERT_TRUE(report) << report.error().message();
    // The stub writes one line per argument, so this also proves that there are exactly three and
    // that "-I" comes first.
    EXPECT_EQ(read_file(home.path() / "args"), "-I\n" + script.native() + "\n" + skill.native() + "\n");
    EXPECT_FALSE(fs::exists(home.path() / "pwned"));
}

// The stub reads its input to the end before it prints the report. Inherited input that stays open
// would make it wait, and any text in it would suppress the report and so fail the parse.
TEST(SkillValidator, StandardInputIsEmpty)
{
    TempHome home;
    fs::path interpreter = home.path() / "stub-python";
    write_program(interpreter, "#!/bin/sh\nif [ -z \"$(cat)\" ]; then cat \"$2\"; fi\n");
    write_file(home.path() / "validate.py", CLEAN);
    EXPECT_TRUE(run_skill_validator(interpreter.native(), home.path() / "validate.py", home.path()));
}

TEST(SkillValidator, ProcessThatCannotStartNamesTheInterpreter)
{
    TempHome home;
    fs::path script = home.path() / "validate.py";
    write_file(script, CLEAN);
    auto missing = run_skill_validator("/nonexistent/python", script, home.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to execute skill-validator with /nonexistent/python: No such file or directory");

    // A bare name is searched for in PATH, unlike the absolute path above. Both must report the
    // system's start error and not a parse error about empty output.
    auto unknown = run_skill_validator("lumendesk-no-such-python", script, home.path());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Failed to execute skill-validator with lumendesk-no-such-python: No such file or directory");
}

// The stub starts a helper, records its process id, prints an unfinished report and waits. The
// result must be the timeout error, not a parse error for the lone "{".
TEST(SkillValidator, ValidatorThatNeverEndsIsStoppedWithItsHelpers)
{
    TempHome home;
    fs::path interpreter = home.path() / "stub-python";
    fs::path marker = home.path() / "helper-pid";
    // The helper keeps the output pipes open after the stub itself would be gone.
    write_program(interpreter, "#!/bin/sh\nsleep 300 &\necho $! > \"" + marker.native() + "\"\nprintf '{'\nwait\n");
    write_file(home.path() / "validate.py", CLEAN);

    auto started = std::chrono::steady_clock::now();
    auto report = run_skill_validator(interpreter.native(), home.path() / "validate.py", home.path(), std::chrono::milliseconds(1000));
    auto took = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(),
              "Failed to execute skill-validator with " + interpreter.native() + ": timed out after 1 second and was stopped");
    // A reader that waited for the pipes to close would be held up by the helper for 300 seconds;
    // the wide margin over the one-second limit allows for a slow machine.
    EXPECT_LT(took, std::chrono::seconds(10));
    // The helper was in the validator's process group: it is gone (or a
    // zombie waiting for its reaper) once the kill has been delivered.
    fs::path helper_stat = "/proc/" + read_file(marker).substr(0, read_file(marker).find('\n')) + "/stat";
    std::string state;
    // Waits at most 200 times 10 ms, about two seconds, since the helper may disappear a little
    // after the call returns.
    for (int i = 0; i < 200; ++i) {
        state = read_file(helper_stat);
        // In a Linux stat file the state letter follows the parenthesis that closes the command
        // name, so ") Z" means a zombie. Empty text is taken to mean that the process is gone.
        if (state.empty() || state.find(") Z") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(state.empty() || state.find(") Z") != std::string::npos) << state;
}

TEST(SkillValidator, ScriptInTheResourcesFolderElseNone)
{
    TempHome home;
    fs::path resources = home.path() / "resources";
    fs::path shipped = resources / "skills-builtin" / "skill-validator" / "scripts" / "validate.py";
    fs::path development = home.path() / "skill-repo" / "lumendesk-skills" / "skill-validator" / "scripts" / "validate.py";
    fs::path previous = fs::current_path();
    // The development copy is looked up from the working directory, so the test moves into its own
    // home to decide what is found there.
    fs::current_path(home.path());

    EXPECT_EQ(find_skill_validator(resources).error().message(), "Unable to locate skill-validator script");
    write_file(development, "");
#ifdef LUMENDESK_DEV_FALLBACKS
    // With the fallback compiled in, the development copy serves both when there is no resources
    // folder and when that folder lacks the script.
    EXPECT_EQ(find_skill_validator(std::nullopt).value(), development);
    EXPECT_EQ(find_skill_validator(resources).value(), development);
#else
    // Without the fallback, the same file on disk must not be picked up.
    EXPECT_FALSE(find_skill_validator(std::nullopt));
#endif
    write_file(shipped, "");
    // Both scripts exist by now, so this shows that the shipped one takes precedence.
    EXPECT_EQ(find_skill_validator(resources).value(), shipped);
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(previous);

    // A link to the script counts; a dangling one does not.
    fs::path linked = home.path() / "linked";
    fs::create_directories(linked / "skills-builtin" / "skill-validator" / "scripts");
    fs::create_symlink(shipped, linked / "skills-builtin" / "skill-validator" / "scripts" / "validate.py");
    EXPECT_TRUE(find_skill_validator(linked));
}

TEST(SkillValidator, InterpreterIsTheShippedPythonElsePython3)
{
    TempHome home;
    fs::path resources = home.path() / "resources";
    EXPECT_EQ(validator_python(std::nullopt), "python3");
    // The resources folder does not exist yet, and that gives the same bare name as having none,
    // leaving the choice to PATH.
    EXPECT_EQ(validator_python(resources), "python3");
    // An empty file will do, because the function only picks a path and does not run it.
    write_program(resources / "python" / "bin" / "python3", "");
    EXPECT_EQ(validator_python(resources), (resources / "python" / "bin" / "python3").native());
}
