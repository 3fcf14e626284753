/*
 * Runs the Python environment code against two shell scripts placed where the interpreter and pip
 * are expected, inside a throwaway home. FakeRuntime writes both scripts, and its pip appends what
 * it was given to a log that log_lines() reads back, so tests can compare the calls with
 * pip_call(). The tests go from verification and installation through the whole setup to the
 * startup task and the commands. The last two deal with concurrent setups and with the program
 * ending while pip runs, the latter in a separate process.
 */
#include "python_env/python_environment.h"

#include "common/child_groups.h"
#include "python_env/python_commands.h"
#include "skills_registry/skill_paths.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

// The mode is replaced, not extended: the owner may read, write and execute, and nobody else has
// access. Without the execute bit the script could not be started.
void write_program(const fs::path& file, const std::string& script)
{
    write_file(file, script);
    fs::permissions(file, fs::perms::owner_all);
}

// A resource directory whose runtime is two shell scripts: the interpreter
// answers its version, pip its version or, for an install, records its
// arguments, PYTHONHOME and standard input in pip.log and fails for a
// requirements file that says "fail", with a message on standard error.
struct FakeRuntime {
    explicit FakeRuntime(const fs::path& home)
        : resource_dir(home / "app"), paths(python_paths(resource_dir / "resources")), log(home / "pip.log")
    {
        // The blanks around the version are deliberate input: the verification test expects them
        // to be gone from the printed line.
        write_program(paths.python_exe, "#!/bin/sh\necho \"  Python 3.99.1 \"\n");
        // The version branch exits before the logging, so the log holds installs alone, two lines
        // for each: the arguments in brackets, then the environment. $$ stays the script's own
        // process id inside the command substitution, so readlink shows the standard input pip was
        // given. The empty for loop leaves the last argument, the requirements file, in "last" for
        // grep.
        write_program(paths.pip_exe, "#!/bin/sh\n"
                                     "if [ \"$1\" = --version ]; then echo 'pip 99.0 from fake'; echo noise >&2; exit 0; fi\n"
                                     "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo\n"
                                     "  echo \"PYTHONHOME=$PYTHONHOME stdin=$(readlink /proc/$$/fd/0)\"; } >> '"
                                         + log.native() + "'\n"
                                     "for last; do :; done\n"
                                     "if grep -q fail \"$last\"; then printf 'no such package\\n  at line 1\\n' >&2; exit 3; fi\n");
    }

    // Installs take two entries each: even indexes hold the arguments, odd ones the PYTHONHOME and
    // standard input line.
    std::vector<std::string> log_lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(read_file(log));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Has to stay declared before paths: members are initialised in declaration order, and paths
    // is computed from this one.
    fs::path resource_dir;
    PythonEnvPaths paths;
    fs::path log;
};

std::string pip_call(const fs::path& requirements)
{
    return "[install][--quiet][--no-warn-script-location][--no-input][-r][" + requirements.native() + "]";
}

} // namespace

TEST(PythonEnvironment, VerificationFailuresNameTheirCause)
{
    struct Case {
        const char* name;
        const char* python; // script, or nullptr for no file
        const char* pip;
        // False takes away the execute bit, which gives an interpreter that exists but cannot be
        // started.
        bool python_executable;
        std::string expected;
    };
    TempHome home;
    PythonEnvPaths paths = python_paths(home.path() / "resources");
    // The cases keep c_str() pointers into this string, so it must outlive them and stay
    // unchanged.
    const std::string ok = "#!/bin/sh\necho ok\n";
    // Each program is tried missing, impossible to start and exiting with an error. A failed start
    // is reported as a version that could not be read, a non-zero exit as a failure to execute.
    // For the pip cases the interpreter works, so that verification gets past it; the pip that
    // cannot start is executable but names a shell that does not exist.
    const std::vector<Case> cases = {
        { "no interpreter", nullptr, ok.c_str(), true, "Python executable not found at " + paths.python_exe.native() },
        { "no pip", ok.c_str(), nullptr, true, "pip executable not found at " + paths.pip_exe.native() },
        { "interpreter cannot start", ok.c_str(), ok.c_str(), false, "Failed to get Python version" },
        { "interpreter fails", "#!/bin/sh\nexit 1\n", ok.c_str(), true, "Failed to execute Python" },
        { "pip cannot start", ok.c_str(), "#!/no/such/shell\n", true, "Failed to get pip version" },
        { "pip fails", ok.c_str(), "#!/bin/sh\nexit 2\n", true, "Failed to execute pip" },
    };
    for (const auto& c : cases) {
        // Removes what the preceding case wrote. Otherwise the pip from "no interpreter" would
        // still be found in "no pip".
        fs::remove_all(paths.python_dir);
        if (c.python) {
            write_program(paths.python_exe, c.python);
            if (!c.python_executable)
                fs::permissions(paths.python_exe, fs::perms::owner_read | fs::perms::owner_write);
        }
        if (c.pip)
            write_program(paths.pip_exe, c.pip);
        std::ostringstream out;
        auto verified = verify_python_environment(paths, out);
        ASSERT_FALSE(verified) << c.name;
        EXPECT_EQ(verified.error().message(), c.expected) << c.name;
    }
}

TEST(PythonEnvironment, VerificationPrintsTheTrimmedVersions)
{
    TempHome home;
    FakeRuntime runtime(home.path());
    std::ostringstream out;
    ASSERT_TRUE(verify_python_environment(runtime.paths, out));
    // Comparing the whole text also shows that what pip wrote on standard error ("noise") is not
    // taken into the version.
    EXPECT_EQ(out.str(), "✓ Python verified: Python 3.99.1\n✓ pip verified: pip 99.0 from fake\n");
}

TEST(PythonEnvironment, InstallRunsPipPerActiveSkillAndReportsFailuresApart)
{
    TempHome home;
    FakeRuntime runtime(home.path());
    SkillPaths skills = skill_paths(home.path());
    write_file(skills.skills_dir / "alpha" / "requirements.txt", "requests\n");
    // A skill folder without requirements needs no pip run but still counts as installed, so it
    // appears in the answer and in the final count.
    fs::create_directories(skills.skills_dir / "bare");
    write_file(skills.skills_dir / "broken" / "requirements.txt", "fail\n");
    write_file(skills.skills_dir / "notes.txt", "requests\n");
    write_file(skills.inactive_skills_dir / "dormant" / "requirements.txt", "requests\n");

    std::ostringstream out;
    std::ostringstream err;
    auto installed = install_skill_requirements(runtime.paths, skills.skills_dir, out, err);
    ASSERT_TRUE(installed) << installed.error().message();
    std::vector<std::string> names = *installed;
    // The order in which a directory is listed is not specified, so the names are sorted before
    // the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "alpha", "bare" }));

    // No pip for the skill without requirements, the plain file or the
    // inactive skill; every run sees the same arguments and environment.
    std::vector<std::string> calls = runtime.log_lines();
    std::vector<std::string> expected;
    const std::string environment = "PYTHONHOME=" + runtime.paths.python_dir.native() + " stdin=/dev/null";
    for (const char* name : { "alpha", "broken" }) {
        expected.push_back(pip_call(skills.skills_dir / name / "requirements.txt"));
        expected.push_back(environment);
    }
    // When "broken" was visited first, the two argument lines trade places. Indexes 1 and 3 hold
    // the same environment line and need no swap. The size check guards calls[0] and leaves a
    // wrong number of calls to the comparison below.
    if (calls.size() == 4 && calls[0] != expected[0])
        std::swap(expected[0], expected[2]);
    EXPECT_EQ(calls, expected);

    // The message keeps the newline pip ended it with and the printed line adds its own, hence two
    // at the end.
    EXPECT_EQ(err.str(), "⚠️  Failed to install broken: pip install failed for broken: no such package\n  at line 1\n\n");
    const std::string printed = out.str();
    EXPECT_EQ(printed.rfind("Scanning Skills directory: " + skills.skills_dir.native() + "\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("Installing requirements for alpha...\n  ✓ Dependencies installed for alpha\n"), std::string::npos);
    EXPECT_NE(printed.find("Installing requirements for broken...\n"), std::string::npos);
    // The skill is counted silently: no "Installing" line appears when there is nothing to
    // install.
    EXPECT_EQ(printed.find("bare"), std::string::npos);
    EXPECT_EQ(printed.find("dormant"), std::string::npos);
    // The two are alpha and bare; the failed skill is left out of the count.
    EXPECT_TRUE(printed.ends_with("✓ Installed dependencies for 2 Skills\n")) << printed;
}

TEST(PythonEnvironment, InstallWithoutSkillsFolderOrWithOnlyFailuresPrintsNoCount)
{
    TempHome home;
    FakeRuntime runtime(home.path());
    fs::path skills_dir = skill_paths(home.path()).skills_dir;
    std::ostringstream out;
    std::ostringstream err;
    // Nothing has created the skills folder at this point. That is a success with an empty list
    // and one warning on out, not an error.
    auto none = install_skill_requirements(runtime.paths, skills_dir, out, err);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(out.str(), "⚠️  Skills directory does not exist: " + skills_dir.native() + "\n");

    write_file(skills_dir / "only" / "requirements.txt", "fail\n");
    // Empties the buffer so that the search below sees the output of the second run alone.
    out.str("");
    auto failed = install_skill_requirements(runtime.paths, skills_dir, out, err);
    // A failed skill does not turn the whole call into an error; it is just missing from the
    // returned names.
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->empty());
    EXPECT_EQ(out.str().find("Installed dependencies"), std::string::npos);
}

TEST(PythonEnvironment, PythonHomeIsTheBaseOfTheVirtualEnvironment)
{
    TempHome home;
    PythonEnvPaths paths = python_paths(home.path());
    struct Case {
        const char* config; // nullptr: no pyvenv.cfg
        fs::path expected;
    };
    // The answer is the parent of the directory named by the home key: /opt/base/bin gives
    // /opt/base. The second case adds indentation, an equals sign without blanks, a trailing slash
    // and trailing blanks, and /usr/local/bin/ still gives /usr/local. With no home key, or no
    // file at all, the answer falls back to python_dir itself.
    const std::vector<Case> cases = {
        { "home = /opt/base/bin\ninclude-system-site-packages = false\n", "/opt/base" },
        { "version = 3.11\n  home=/usr/local/bin/  \n", "/usr/local" },
        { "include-system-site-packages = false\n", paths.python_dir },
        { nullptr, paths.python_dir },
    };
    for (const auto& c : cases) {
        // A pyvenv.cfg left from the case before would hide the fallback that the last case
        // checks.
        fs::remove_all(paths.python_dir);
        fs::create_directories(paths.python_dir);
        if (c.config)
            write_file(paths.python_dir / "pyvenv.cfg", c.config);
        EXPECT_EQ(python_home(paths), c.expected) << (c.config ? c.config : "none");
    }
}

TEST(PythonEnvironment, SetupVerifiesInstallsAndAnswersTheInterpreter)
{
    TempHome home;
    FakeRuntime runtime(home.path());
    // The base is read from here during setup: /usr/bin becomes PYTHONHOME=/usr, which the last
    // check finds in the pip log.
    write_file(runtime.paths.python_dir / "pyvenv.cfg", "home = /usr/bin\n");
    // Setup is not told where the skills are, yet it scans this folder under the temporary home,
    // so home has to exist for as long as setup runs.
    SkillPaths skills = skill_paths(home.path());
    write_file(skills.skills_dir / "alpha" / "requirements.txt", "x\n");

    std::ostringstream out;
    std::ostringstream err;
    auto ready = setup_python_environment(runtime.resource_dir, out, err);
    ASSERT_TRUE(ready) << ready.error().message();
    const std::string exe = runtime.paths.python_exe.native();
    EXPECT_EQ(*ready, exe);
    const std::string resources = (runtime.resource_dir / "resources").native();
    // Comparing the full text fixes the order of the phases as well: verification is finished
    // before the first skill is touched, and the interpreter's path comes last.
    EXPECT_EQ(out.str(), "[Python] Initializing Python environment...\n"
                         "[Python] Resource directory: " + resources + "\n"
                         "✓ Python verified: Python 3.99.1\n"
                         "✓ pip verified: pip 99.0 from fake\n"
                         "[Python] Python environment verified successfully\n"
                         "[Python] Installing dependencies for active Skills...\n"
                         "Scanning Skills directory: " + skills.skills_dir.native() + "\n"
                         "Installing requirements for alpha...\n"
                         "  ✓ Dependencies installed for alpha\n"
                         "✓ Installed dependencies for 1 Skills\n"
                         "[Python] ✓ Installed dependencies for 1 active Skills\n"
                         "[Python] ✅ Python environment ready: " + exe + "\n");
    EXPECT_EQ(err.str(), "");
    // Index 1 is the environment line of the first install.
    EXPECT_EQ(runtime.log_lines().at(1), "PYTHONHOME=/usr stdin=/dev/null");
}

TEST(PythonEnvironment, SetupKeepsTheFailedInstallsOfTheLastRunForTheSkillsPage)
{
    TempHome home;
    FakeRuntime runtime(home.path());
    SkillPaths skills = skill_paths(home.path());
    write_file(skills.skills_dir / "alpha" / "requirements.txt", "x\n");
    write_file(skills.skills_dir / "broken" / "requirements.txt", "fail\n");
    const fs::path record = requirement_failures_file(skills.root);

    std::ostringstream out;
    std::ostringstream err;
    ASSERT_TRUE(setup_python_environment(runtime.resource_dir, out, err));
    // Unlike the line printed on standard error, the record drops the newline at the end of pip's
    // message. The inner newline and its indentation stay, escaped for JSON.
    EXPECT_EQ(read_file(record), "{\n  \"failures\": {\n    \"broken\": \"no such package\\n  at line 1\"\n  }\n}\n");

    // Once the requirement is fixed, the next run clears it.
    write_file(skills.skills_dir / "broken" / "requirements.txt", "x\n");
    ASSERT_TRUE(setup_python_environment(runtime.resource_dir, out, err));
    // An empty object is written when nothing failed, so the file is replaced and not left with
    // the old entry.
    EXPECT_EQ(read_file(record), "{\n  \"failures\": {}\n}\n");
}

TEST(PythonEnvironment, SetupWithoutSkillsFolderRunsNoPip)
{
    TempHome home;
    FakeRuntime runtime(home.path());
    std::ostringstream out;
    std::ostringstream err;
    auto ready = setup_python_environment(runtime.resource_dir, out, err);
    ASSERT_TRUE(ready);
    EXPECT_EQ(out.str().find("Installing dependencies"), std::string::npos);
    // The fake pip creates its log on the first install. The version query made by verification
    // leaves no trace, so a missing log means no install ran.
    EXPECT_FALSE(fs::exists(runtime.log));
}

TEST(PythonEnvironment, StartupTaskReportsFailuresAndGoesOn)
{
    TempHome home;
    const fs::path resource_dir = home.path() / "app";
    const std::string exe = (resource_dir / "resources" / "python" / "bin" / "python3").native();
    struct Case {
        const char* name;
        // Holds either a path or the error that finding it gave, so the task can report a failure
        // that happened before it was called.
        Result<fs::path> resource_dir;
        std::string failure;
        // Tells how far the run got: without a resource directory it stops before printing one,
        // without an interpreter just after.
        std::string last_out;
    };
    const std::vector<Case> cases = {
        { "no resource directory", Error("no executable"), "Failed to get resource directory: no executable",
          "[Python] Initializing Python environment...\n" },
        { "no interpreter", resource_dir, "Python environment verification failed: Python executable not found at " + exe,
          "[Python] Resource directory: " + (resource_dir / "resources").native() + "\n" },
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        // The task returns nothing, so a failure can be seen only in the lines it prints.
        init_python_environment_task(c.resource_dir, out, err);
        EXPECT_EQ(out.str().rfind("[Python] Starting Python environment initialization...\n"
                                  "[Python] Initializing Python environment...\n", 0),
                  0u)
            << c.name;
        EXPECT_TRUE(out.str().ends_with(c.last_out)) << c.name << ": " << out.str();
        EXPECT_EQ(err.str(), "[Python] ❌ Python environment setup failed: " + c.failure + "\n"
                             "[Python] Application will continue without Python support\n")
            << c.name;
    }

    // Has to come after the loop: it writes the interpreter to the very path that the "no
    // interpreter" case expects to be missing.
    FakeRuntime runtime(home.path());
    std::ostringstream out;
    std::ostringstream err;
    // What holds the task back runs once, between its first line and its work.
    std::vector<std::string> held_after;
    // The callback copies the text printed so far at the moment it is called. A second call would
    // add an element and fail the comparison.
    init_python_environment_task(runtime.resource_dir, out, err, [&] { held_after.push_back(out.str()); });
    EXPECT_EQ(held_after, std::vector<std::string> { "[Python] Starting Python environment initialization...\n" });
    EXPECT_TRUE(out.str().ends_with("[Python] ✅ Python environment initialized: " + exe + "\n")) << out.str();
    EXPECT_EQ(err.str(), "");
}

TEST(PythonEnvironment, CommandsAnswerJsonStrings)
{
    TempHome home;
    const fs::path resource_dir = home.path() / "app";
    // The path is computed, not checked: no interpreter exists yet and the command still succeeds.
    auto path = get_python_path_command(resource_dir);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, OrderedJson((resource_dir / "resources" / "python" / "bin" / "python3").native()));
    auto no_dir = get_python_path_command(Error("gone"));
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().message(), "Failed to get resource directory: gone");

    // The same directory fails here, because setup verifies the interpreter before it answers.
    auto missing = setup_python_environment_command(resource_dir);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message().rfind("Python environment verification failed: Python executable not found at ", 0), 0u);

    FakeRuntime runtime(home.path());
    auto ready = setup_python_environment_command(runtime.resource_dir);
    ASSERT_TRUE(ready);
    EXPECT_EQ(*ready, OrderedJson(runtime.paths.python_exe.native()));
}

TEST(PythonEnvironment, RunsTakeTurnsSoOnlyOnePipRunsAtATime)
{
    TempHome home;
    FakeRuntime runtime(home.path());
    const fs::path turns = home.path() / "turns.log";
    // The pause between the two marks gives an overlapping run time to write its own. Runs that
    // overlapped would leave "begin" twice in a row; taking turns gives begin, end, begin, end.
    write_program(runtime.paths.pip_exe, "#!/bin/sh\n"
                                         "[ \"$1\" = --version ] && { echo pip; exit 0; }\n"
                                         "echo begin >> '" + turns.native() + "'; sleep 0.2; echo end >> '" + turns.native() + "'\n");
    write_file(skill_paths(home.path()).skills_dir / "alpha" / "requirements.txt", "x\n");

    // Each call has streams of its own, so the two threads share no output buffer and meet only
    // inside setup and in the turns file.
    auto run = [&] {
        std::ostringstream out;
        std::ostringstream err;
        return setup_python_environment(runtime.resource_dir, out, err).has_value();
    };
    std::thread startup_task([&] { EXPECT_TRUE(run()); });
    EXPECT_TRUE(run());
    // Both runs must be finished before the file is compared and before the locals the thread
    // refers to go away.
    startup_task.join();
    EXPECT_EQ(read_file(turns), "begin\nend\nbegin\nend\n");
}

namespace {

// Ends the child programs while pip waits on one skill: true when no pip
// ran after it, the record of the last complete run stayed and the run said
// why it stopped.
bool exit_during_pip()
{
    TempHome home;
    FakeRuntime runtime(home.path());
    // Created by the fake pip to signal that it has reached its wait.
    const fs::path started = home.path() / "slow-started";
    // The fake pip logs the call, then waits long on "slow".
    std::string pip = read_file(runtime.paths.pip_exe);
    // The added line comes after the script's own steps, so the call is already logged and "last"
    // already names the requirements file when the marker appears.
    write_program(runtime.paths.pip_exe, pip + "if grep -q slow \"$last\"; then : > '" + started.native() + "'; sleep 30; fi\n");
    SkillPaths skills = skill_paths(home.path());
    write_file(skills.skills_dir / "slow" / "requirements.txt", "slow\n");
    write_file(skills.skills_dir / "next" / "requirements.txt", "x\n");
    const fs::path record = requirement_failures_file(skills.root);
    const std::string earlier = "{\n  \"failures\": {\n    \"earlier\": \"kept\"\n  }\n}\n";
    write_file(record, earlier);

    std::ostringstream out;
    std::ostringstream err;
    std::thread task([&] { (void)setup_python_environment(runtime.resource_dir, out, err); });
    // Waits for the marker, so that the child programs are ended while pip is running and not
    // before it has started.
    while (!fs::exists(started))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    end_child_programs();
    // The thread writes to err and to the files read below, so it has to be finished first.
    task.join();

    auto lines = runtime.log_lines();
    // The skills may be visited in either order: the log has two lines when "slow" comes first and
    // four when "next" does. In both cases the last pair must belong to "slow". The size test
    // comes first because size() - 2 would wrap around on a shorter log.
    bool slow_last = lines.size() >= 2 && lines[lines.size() - 2] == pip_call(skills.skills_dir / "slow" / "requirements.txt");
    bool kept = read_file(record) == earlier;
    bool said = err.str().find("Stopped by the program's exit") != std::string::npos;
    // Goes to the standard error of the separate process, which googletest shows when the exit
    // code is not the expected one.
    std::cerr << "no pip after the slow one: " << slow_last << ", record kept: " << kept << ", reason given: " << said << "\n"
              << err.str();
    return slow_last && kept && said;
}

} // namespace

// googletest runs suites whose names end in DeathTest ahead of the others. std::_Exit carries the
// answer out as code 0 or 1 and skips static destructors; the helper's own locals, the temporary
// home among them, are already gone by then.
TEST(PythonEnvironmentDeathTest, AnExitDuringPipStartsNoFurtherPipAndKeepsTheLastRecord)
{
    // Ending the child programs is for good within a process, so this runs
    // in a process of its own.
    EXPECT_EXIT(std::_Exit(exit_during_pip() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
