/*
 * Checks switching a skill between active and inactive, where a folder move, a registry save and a
 * log line have to agree. The first tests cover the normal path, the refusals and a failed save.
 * The later ones cover switches running at the same time and switches cut off between two steps,
 * which the next start has to repair from where the folders lie. The tests read the registry, the
 * folders and mostly the transaction log back from disk instead of relying on the returned value.
 */
#include "skills_registry/skill_status.h"

#include "common/stale_temporaries.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/registry_consistency.h"
#include "skills_registry/skill_listing.h"

#include "skills_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// Five registry entries, one per starting point: "on" and "off" match their folders, "cracked" has
// a folder without front matter, "lost" is recorded as missing, and "gone-on" is recorded as
// active but has no folder.
struct StatusFixture {
    TempHome home;
    SkillPaths paths = skill_paths(home.path());

    StatusFixture()
    {
        // An EXPECT, because googletest's ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(ensure_skill_dirs(paths));
        write_file(paths.skills_dir / "on" / "SKILL.md", skill_md("On"));
        write_file(paths.inactive_skills_dir / "off" / "SKILL.md", skill_md("Off"));
        write_file(paths.skills_dir / "cracked" / "SKILL.md", "no front matter");
        write_registry(paths, { registry_entry("on"), registry_entry("off", "inactive"), registry_entry("cracked", "broken"),
                                registry_entry("lost", "missing"), registry_entry("gone-on") });
    }
};

} // namespace

TEST(SkillStatus, SwitchingMovesTheFolderRecordsItAndLogs)
{
    StatusFixture f;
    // The registry's own time stamp must survive a switch; only the entry that was switched gets a
    // new one.
    const std::string registry_stamp = load_registry(f.paths)->updated_at;

    auto off = toggle_skill_status(f.paths, "on", "inactive");
    ASSERT_TRUE(off) << off.error().message();
    EXPECT_EQ(off->status, "inactive");
    EXPECT_EQ(off->install_path, "~/.lumendesk/inactive-skills/on");
    // The 2020 date is the one registry_entry gives, so any other value shows that the entry was
    // stamped.
    EXPECT_NE(off->updated_at, "2020-01-01T00:00:00+00:00");
    EXPECT_FALSE(fs::exists(f.paths.skills_dir / "on"));
    EXPECT_TRUE(fs::exists(f.paths.inactive_skills_dir / "on" / "SKILL.md"));

    auto registry = load_registry(f.paths);
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->updated_at, registry_stamp);
    // The returned entry must equal the saved one in full, so a caller can show it without loading
    // the registry again.
    EXPECT_EQ(strict_json::to_compact(registry->skills[0]), strict_json::to_compact(*off));
    // The neighbouring entry keeps its old time stamp.
    EXPECT_EQ(registry->skills[1].updated_at, "2020-01-01T00:00:00+00:00");

    auto lines = transaction_lines(f.paths);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["type"], "toggle_status");
    EXPECT_EQ(lines[0]["status"], "completed");
    EXPECT_EQ(lines[0]["skillCodes"], Json { "on" });

    auto on = toggle_skill_status(f.paths, "off", "active");
    ASSERT_TRUE(on) << on.error().message();
    EXPECT_TRUE(fs::exists(f.paths.skills_dir / "off" / "SKILL.md"));
    EXPECT_EQ(on->install_path, "~/.lumendesk/skills/off");

    // The status it already has: nothing moves or is logged, even without a folder.
    auto same = toggle_skill_status(f.paths, "gone-on", "active");
    // The current status is compared before the folder is looked for, so "gone-on" succeeds here,
    // while switching it to inactive is refused in the next test.
    ASSERT_TRUE(same);
    EXPECT_EQ(same->updated_at, "2020-01-01T00:00:00+00:00");
    // Two lines: one for "on" and one for "off".
    EXPECT_EQ(transaction_lines(f.paths).size(), 2u);

    // A log that cannot be opened does not undo the change.
    fs::remove_all(f.paths.logs_dir);
    EXPECT_TRUE(toggle_skill_status(f.paths, "off", "inactive"));
    EXPECT_TRUE(fs::exists(f.paths.inactive_skills_dir / "off"));
}

TEST(SkillStatus, RefusalsLeaveFoldersAndFilesAlone)
{
    // The expected message is a function of the paths because some messages contain the temporary
    // home, which exists only once the row runs.
    struct Row {
        const char* code;
        const char* next;
        std::function<void(const SkillPaths&)> arrange;
        std::function<std::string(const SkillPaths&)> message;
    };
    // The wanted status is checked before the registry is read: the second row deletes the
    // registry and still gets the status message. Status names are case-sensitive, so "Inactive"
    // is refused. The last three rows occupy the target with a filled folder, an empty folder and
    // a link to nowhere. An ordinary existence check follows links and would report the last one
    // as free, so the link itself has to be looked at.
    const Row rows[] = {
        { "on", "Inactive", nullptr, [](auto&) { return "Unsupported skill status: Inactive"; } },
        { "on", "deleted", [](auto& paths) { fs::remove(paths.registry_file); },
          [](auto&) { return "Unsupported skill status: deleted"; } },
        { "nobody", "active", nullptr, [](auto&) { return "Skill not found in registry: nobody"; } },
        { "cracked", "inactive", nullptr,
          [](auto&) { return "Skill cracked is marked broken and cannot be toggled automatically"; } },
        { "lost", "active", nullptr, [](auto&) { return "Unsupported current skill status: missing"; } },
        { "gone-on", "inactive", nullptr,
          [](auto& paths) { return "Skill directory does not exist for gone-on: " + (paths.skills_dir / "gone-on").string(); } },
        { "on", "inactive", [](auto& paths) { write_file(paths.inactive_skills_dir / "on" / "SKILL.md", "other copy"); },
          [](auto& paths) { return "Target skill directory already exists for on: " + (paths.inactive_skills_dir / "on").string(); } },
        { "on", "inactive", [](auto& paths) { fs::create_directories(paths.inactive_skills_dir / "on"); },
          [](auto& paths) { return "Target skill directory already exists for on: " + (paths.inactive_skills_dir / "on").string(); } },
        { "off", "active", [](auto& paths) { fs::create_directory_symlink(paths.root / "nowhere", paths.skills_dir / "off"); },
          [](auto& paths) { return "Target skill directory already exists for off: " + (paths.skills_dir / "off").string(); } },
    };
    for (const auto& row : rows) {
        // A new home for each row, so one row's arrangement cannot affect the next.
        StatusFixture f;
        // A row with nullptr holds an empty function, and calling that would throw.
        if (row.arrange)
            row.arrange(f.paths);
        // Read after arrange, so that changes made by the arrangement are not taken for changes
        // made by the switch.
        std::string registry = read_file(f.paths.registry_file);
        auto result = toggle_skill_status(f.paths, row.code, row.next);
        ASSERT_FALSE(result) << row.code << " " << row.next;
        EXPECT_EQ(result.error().message(), row.message(f.paths));
        EXPECT_EQ(read_file(f.paths.registry_file), registry) << row.code;
        EXPECT_TRUE(fs::exists(f.paths.skills_dir / "on" / "SKILL.md"));
        // One row puts "other copy" on the inactive side; the active file must still have its own
        // text.
        EXPECT_EQ(read_file(f.paths.skills_dir / "on" / "SKILL.md"), skill_md("On"));
        EXPECT_TRUE(fs::exists(f.paths.inactive_skills_dir / "off" / "SKILL.md"));
        // A refused switch leaves no line in the log, not even a failed one.
        EXPECT_FALSE(fs::exists(f.paths.transaction_log));
    }
}

TEST(SkillStatus, AFailedSaveMovesTheFolderBack)
{
    StatusFixture f;
    fs::path temporary = f.paths.root / "skills-registry.json.tmp";
    // A folder under the name of the registry's temporary file makes the save fail after the
    // skill's folder has already been moved.
    fs::create_directories(temporary);
    std::string registry = read_file(f.paths.registry_file);

    auto result = toggle_skill_status(f.paths, "on", "inactive");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "Failed to persist skill registry for on: Failed to create " + temporary.string() + ": Is a directory");
    // The folder is back in its old place, so it agrees again with the registry, which was never
    // replaced.
    EXPECT_TRUE(fs::exists(f.paths.skills_dir / "on" / "SKILL.md"));
    EXPECT_FALSE(fs::exists(f.paths.inactive_skills_dir / "on"));
    EXPECT_EQ(read_file(f.paths.registry_file), registry);
    EXPECT_FALSE(fs::exists(f.paths.transaction_log));
}

TEST(SkillStatus, ConcurrentSwitchesOfDifferentSkillsAreAllKept)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    auto app = app_with_resources(shipped_resources());
    // Sets up the runtime before the threads start and writes the first line of the log, which is
    // counted at the end.
    ASSERT_TRUE(ensure_skill_runtime(app));
    const std::vector<std::string> codes = { "a", "b", "c", "d" };
    std::vector<SkillRegistryEntry> entries;
    for (const auto& code : codes) {
        write_file(paths.skills_dir / code / "SKILL.md", skill_md(code));
        entries.push_back(registry_entry(code));
    }
    // Replaces the seeded registry, so the loop at the end meets these four skills and no built-in
    // ones.
    write_registry(paths, entries);

    // Each switch loads, changes and saves the whole registry; without one
    // lock around the operation a save made from a stale load drops changes.
    std::vector<std::thread> threads;
    for (const auto& code : codes) {
        // The code is copied into each thread, while app is shared by reference; that is sound
        // because the threads are joined before app goes out of scope.
        threads.emplace_back([&app, code] {
            // An odd number of switches, so each skill ends on the side opposite to where it
            // began.
            for (const char* next : { "inactive", "active", "inactive" })
                EXPECT_TRUE(set_installed_skill_status(app, code, next)) << code << " " << next;
        });
    }
    for (auto& thread : threads)
        thread.join();

    auto registry = load_registry(paths);
    ASSERT_TRUE(registry);
    for (const auto& entry : registry->skills) {
        EXPECT_EQ(entry.status, "inactive") << entry.code;
        EXPECT_TRUE(fs::exists(paths.inactive_skills_dir / entry.code)) << entry.code;
    }
    // Four skills with three switches each make 12 lines.
    EXPECT_EQ(transaction_lines(paths).size(), 1u + 12u) << "the bootstrap line and every switch";
}

TEST(SkillStatus, StartUpMatchesTheRegistryToFoldersLeftByACutOffSwitch)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    ASSERT_TRUE(ensure_skill_dirs(paths));
    // Switched off and on, each cut off after the move and before the save.
    write_file(paths.inactive_skills_dir / "cut-off" / "SKILL.md", skill_md("Cut off"));
    write_file(paths.skills_dir / "cut-on" / "SKILL.md", skill_md("Cut on"));
    // Left alone: in place, on both sides, on neither, or not a folder.
    write_file(paths.skills_dir / "steady" / "SKILL.md", skill_md("Steady"));
    write_file(paths.skills_dir / "twice" / "SKILL.md", skill_md("Twice"));
    write_file(paths.inactive_skills_dir / "twice" / "SKILL.md", skill_md("Twice"));
    // A plain file where the folder would be must not be taken for a moved skill.
    write_file(paths.inactive_skills_dir / "plain-file", "not a skill");
    // The registry still has the status from before the switch: "cut-off" is recorded as active
    // but lies on the inactive side, and "cut-on" the other way round.
    write_registry(paths, { registry_entry("cut-off"), registry_entry("cut-on", "inactive"), registry_entry("steady"),
                            registry_entry("twice"), registry_entry("nowhere"), registry_entry("plain-file"),
                            registry_entry("lost", "missing") });
    const std::string registry_stamp = load_registry(paths)->updated_at;

    auto started = start_skill_runtime(app_with_resources(shipped_resources()));
    ASSERT_TRUE(started) << started.error().message();

    auto registry = load_registry(paths);
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->updated_at, registry_stamp);
    // Looking up a code that is absent adds an empty entry, so a lost skill shows as a failed
    // comparison and not as a crash.
    std::map<std::string, SkillRegistryEntry> by_code;
    for (const auto& entry : registry->skills)
        by_code[entry.code] = entry;
    EXPECT_EQ(by_code["cut-off"].status, "inactive");
    EXPECT_EQ(by_code["cut-off"].install_path, "~/.lumendesk/inactive-skills/cut-off");
    EXPECT_NE(by_code["cut-off"].updated_at, "2020-01-01T00:00:00+00:00");
    EXPECT_EQ(by_code["cut-on"].status, "active");
    EXPECT_EQ(by_code["cut-on"].install_path, "~/.lumendesk/skills/cut-on");
    // Compared as a whole, time stamp included, so an entry that needed no repair must not have
    // been touched at all.
    for (const char* code : { "steady", "twice", "nowhere", "plain-file", "lost" })
        EXPECT_EQ(strict_json::to_compact(by_code[code]), strict_json::to_compact(registry_entry(code, code == std::string("lost") ? "missing" : "active")))
            << code;
    auto lines = transaction_lines(paths);
    // Both repairs share a single line in the log.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["type"], "reconcile_status");
    EXPECT_EQ(lines[0]["skillCodes"], (Json { "cut-off", "cut-on" }));

    // Switching works again without any repair, and a second start has
    // nothing to do.
    EXPECT_TRUE(toggle_skill_status(paths, "cut-off", "active"));
    auto again = reconcile_skill_status_folders(paths);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
    // One line for the repair at start-up and one for the switch above; a reconcile with nothing
    // to do adds none.
    EXPECT_EQ(transaction_lines(paths).size(), 2u);
}

TEST(SkillStatus, ASwitchCutOffAtAnyPointIsConsistentAfterARestart)
{
    // Where a switch can be cut off (kill -9): its steps are the move, the
    // registry's temporary written, that temporary renamed over the
    // registry, then the transaction line.
    enum class Cut { BeforeMove, AfterMove, DuringRegistryWrite, AfterRegistryWrite };
    const std::pair<Cut, const char*> cuts[] = {
        { Cut::BeforeMove, "before the move" },
        { Cut::AfterMove, "after the move" },
        { Cut::DuringRegistryWrite, "during the registry write" },
        { Cut::AfterRegistryWrite, "after the registry write" },
    };
    // One built-in skill and one imported one, since a start also handles the built-in ones. With
    // two directions and four cuts this makes 16 runs, each in its own home.
    const char* skills[] = { "skill-creator", "imported-notes" };
    const auto app = app_with_resources(shipped_resources());

    for (const char* code : skills) {
        for (const char* next : { "inactive", "active" }) {
            for (const auto& [cut, cut_name] : cuts) {
                SCOPED_TRACE(std::string(code) + " to " + next + ", cut " + cut_name);
                TempHome home;
                SkillPaths paths = skill_paths(home.path());
                // A first start seeds the built-in skills; an imported one
                // sits beside them.
                ASSERT_TRUE(ensure_skill_runtime(app));
                write_file(paths.skills_dir / "imported-notes" / "SKILL.md", skill_md("Imported notes"));
                auto registry = load_registry(paths);
                ASSERT_TRUE(registry);
                registry->skills.push_back(registry_entry("imported-notes"));
                ASSERT_TRUE(save_registry(paths, *registry));
                // A switch to active has to begin from an inactive skill, so the skill is first
                // switched off in the normal way.
                if (std::string(next) == "active") {
                    ASSERT_TRUE(toggle_skill_status(paths, code, "inactive"));
                }

                // The switch, by hand, up to the cut.
                const bool to_active = std::string(next) == "active";
                const fs::path from = (to_active ? paths.inactive_skills_dir : paths.skills_dir) / code;
                const fs::path to = (to_active ? paths.skills_dir : paths.inactive_skills_dir) / code;
                // Loaded again because the switch above may have changed the file. The new status
                // is set in memory only and reaches the disk in the two later cuts.
                registry = load_registry(paths);
                ASSERT_TRUE(registry);
                for (auto& entry : registry->skills) {
                    if (entry.code == code) {
                        entry.status = next;
                        entry.install_path = home_relative_path(to, home.path());
                    }
                }
                fs::path temporary = paths.registry_file;
                // Replaces ".json" with ".json.tmp", which gives skills-registry.json.tmp beside
                // the registry.
                temporary.replace_extension("json.tmp");
                // Every cut but the first comes after the move.
                if (cut != Cut::BeforeMove)
                    fs::rename(from, to);
                if (cut == Cut::DuringRegistryWrite) {
                    // The new text sits in the temporary, while the registry itself still has the
                    // old status.
                    write_file(temporary, registry_file_text(*registry));
                    // Written by the killed run, well before this start.
                    fs::last_write_time(temporary, fs::file_time_type::clock::now() - std::chrono::hours(1));
                }
                if (cut == Cut::AfterRegistryWrite) {
                    ASSERT_TRUE(save_registry(paths, *registry));
                }

                // The restart as the program makes it: the skills runtime,
                // then the clean-up of stale temporaries, then the page's
                // first listing.
                auto started = start_skill_runtime(app);
                ASSERT_TRUE(started) << started.error().message();
                // Checked before the clean-up runs, so the start itself must already have dealt
                // with the temporary.
                EXPECT_FALSE(fs::exists(temporary)) << "left for the clean-up to take while a save uses the name";
                remove_stale_temporaries(paths.root, std::time(nullptr));
                ASSERT_TRUE(list_installed_skills(app));

                auto report = inspect_skills_consistency(paths);
                ASSERT_TRUE(report);
                // Each remaining issue is reported as a failure of its own, so one run shows them
                // all.
                for (const auto& issue : report->issues)
                    ADD_FAILURE() << issue.message;
                // Where the folder lies decides the outcome: once it has moved the switch counts
                // as done, even if the registry was not saved. A switch to inactive cut before the
                // move leaves the skill active; cut at any later point, it ends inactive. The
                // skill is therefore active when moved equals to_active, and the last call
                // switches it the other way.
                const bool moved = cut != Cut::BeforeMove;
                auto after = load_registry(paths);
                ASSERT_TRUE(after);
                for (const auto& entry : after->skills) {
                    if (entry.code == code) {
                        EXPECT_EQ(entry.status, moved ? next : (to_active ? "inactive" : "active"));
                    }
                }
                // Switching again from there needs no repair.
                EXPECT_TRUE(set_installed_skill_status(app, code, moved == to_active ? "inactive" : "active"));
            }
        }
    }
}
