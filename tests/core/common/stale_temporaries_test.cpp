#include "common/atomic_file.h"
#include "common/stale_temporaries.h"
#include "facilities/fs_facility.h"
#include "facilities/grants.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_fixture.h"
#include "support/temp_home.h"
#include "user_data_migration/counting_copy.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> temporaries_below(const fs::path& folder)
{
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().filename().native();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            found.push_back(it->path().lexically_relative(folder).native());
    }
    return found;
}

// Runs the work in a child process over and over until it is killed with
// SIGKILL after `delay`.
void kill_during(const std::function<void()>& work, std::chrono::milliseconds delay)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        while (true)
            work();
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
}

// A start time later than every file written so far. A file's time can be
// a finer reading than time() and run a few milliseconds ahead of it, so a
// file written just before a second turns carries the next second: one
// second of margin is not enough.
std::time_t after_writing()
{
    return std::time(nullptr) + 2;
}

// The id of a process that has ended (and been reaped).
pid_t ended_process()
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

TEST(StaleTemporaries, WritesKilledMidwayLeaveNothingAfterTheNextStart)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    ASSERT_TRUE(ensure_skill_dirs(paths));
    const fs::path data = paths.root;

    SkillRegistry registry;
    for (int i = 0; i < 3000; ++i)
        registry.skills.push_back(registry_entry("skill-" + std::to_string(i)));
    const std::string big(8 << 20, 'x');
    write_file(home.path() / "legacy.bin", big);
    fs::create_directories(data / "migrated");
    static const GrantTable GRANTS = GrantTable::standard();
    const ScopeSet& scope = *GRANTS.global_scope("fs");

    struct Workload {
        const char* name;
        std::function<void()> work;
    };
    const Workload workloads[] = {
        { "registry save", [&] { (void)save_registry(paths, registry); } },
        { "counting copy", [&] { (void)copy_path_counting(home.path() / "legacy.bin", data / "migrated" / "legacy.bin", CopyMode::Replacing); } },
        { "page write", [&] { (void)FsFacility::write_file(scope, (data / "knowledge" / "page.bin").native(), big, {}); } },
        { "whole-file write", [&] { (void)write_file_atomic(data / "sessions" / "state.bin", big); } },
    };
    fs::create_directories(data / "knowledge");
    fs::create_directories(data / "sessions");
    for (const auto& workload : workloads) {
        for (int round = 0; round < 3; ++round)
            kill_during(workload.work, std::chrono::milliseconds(60 + 45 * round));
        remove_stale_temporaries(data, after_writing());
        EXPECT_EQ(temporaries_below(data), std::vector<std::string> {}) << workload.name;
    }
}

TEST(StaleTemporaries, OnlyOurOwnNamesOfAProcessThatIsGoneGo)
{
    TempHome home;
    const fs::path data = home.data();
    const fs::path outside = home.path() / "elsewhere";
    const fs::path skill = data / "skills" / "notes-helper";
    fs::create_directories(data / "sessions" / "s1");
    fs::create_directories(outside);
    write_file(outside / "skills-registry.json.tmp", "not ours to remove");
    write_file(outside / ".lumendesk-copy-999999-1.tmp", "not below the data folder");
    fs::create_directory_symlink(outside, data / "linked");
    const std::string live = std::to_string(::getpid());
    const std::string gone = std::to_string(ended_process());

    struct Case {
        fs::path path;
        bool removed;
    };
    const std::vector<Case> cases = {
        // What users and skills keep, however much it looks like a leftover.
        { data / "notes.txt.tmp", false },
        { data / "settings.json.tmp", false },
        { skill / "data.json.tmp", false },
        { data / "knowledge" / "paper.pdf.tmp", false },
        { data / "sessions" / "s1" / "notes.tmp", false },
        { data / "sessions" / "s1" / "page.json.tmp", false },
        { data / "uploads" / "photo.png.tmp", false },
        { data / "sessions" / "skills-registry.json.tmp", false }, // only the registry's own folder
        { data / "knowledge" / ".lumendesk-page-mabc12.tmp", false },          // no name before the mark
        { data / "knowledge" / "paper.pdf.lumendesk-page-mabc12.tmp", false }, // not hidden
        { data / ".lumendesk-copy-x-1.tmp", false },
        { data / ("lumendesk-copy-" + gone + "-1.tmp"), false }, // not hidden
        { data / ("." + live + ".lumendesk-" + live + "-1.tmp"), false }, // its process still runs
        { skill / (".data.json.lumendesk-" + live + "-2.tmp"), false },
        { data / (".lumendesk-copy-" + live + "-1.tmp"), false },
        // Ours, left by a process that is gone.
        { data / "skills-registry.json.tmp", true },
        { data / "sessions" / "s1" / (".lumendesk-copy-" + gone + "-3.tmp"), true },
        { data / "sessions" / "s1" / (".page.json.lumendesk-" + gone + "-2.tmp"), true },
        { data / (".lumendesk-" + gone + "-7.tmp"), true },
        { skill / (".data.json.lumendesk-" + gone + "-4.tmp"), true },
        { data / "knowledge" / ".paper.pdf.lumendesk-page-mabc12.tmp", true },
        { data / "uploads" / ".photo.png.lumendesk-page-k1.tmp", true },
    };
    // Each look-alike has its namesake beside it, as a leftover would.
    for (const auto& c : cases) {
        write_file(c.path, "left over");
        fs::path name = c.path.filename();
        if (name.extension() == ".tmp" && name.native().front() != '.')
            write_file(c.path.parent_path() / name.stem(), "kept");
    }
    remove_stale_temporaries(data, after_writing());
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    EXPECT_TRUE(fs::exists(outside / "skills-registry.json.tmp"));
    EXPECT_TRUE(fs::exists(outside / ".lumendesk-copy-999999-1.tmp"));
    EXPECT_EQ(read_file(skill / "data.json"), "kept");

    // What this run writes after its start is never taken for a leftover.
    write_file(data / "skills-registry.json.tmp", "being written");
    write_file(data / "knowledge" / ".paper.pdf.lumendesk-page-n2.tmp", "being written");
    remove_stale_temporaries(data, std::time(nullptr) - 5);
    EXPECT_TRUE(fs::exists(data / "skills-registry.json.tmp"));
    EXPECT_TRUE(fs::exists(data / "knowledge" / ".paper.pdf.lumendesk-page-n2.tmp"));
}

TEST(StaleTemporaries, OurWritesNameTheirTemporariesAsOurs)
{
    long pid = 0;
    for (std::string_view name : { std::string_view("settings.json"), std::string_view("a b.pdf") }) {
        const std::string made = process_temporary_name(name);
        EXPECT_EQ(made.rfind("." + std::string(name) + ".lumendesk-", 0), 0u) << made;
        EXPECT_TRUE(is_process_temporary(made, pid)) << made;
        EXPECT_EQ(pid, ::getpid());
    }
    EXPECT_NE(process_temporary_name("x"), process_temporary_name("x"));
    // A name too long to carry the mark gets the mark alone.
    const std::string made = process_temporary_name(std::string(250, 'n'));
    EXPECT_EQ(made.rfind(".lumendesk-", 0), 0u);
    EXPECT_TRUE(is_process_temporary(made, pid));
}
