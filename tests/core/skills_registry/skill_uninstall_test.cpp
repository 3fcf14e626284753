/*
 * Runs the uninstall of a skill in an InstallHome and compares folders, registry file and
 * transaction log with what they should be afterwards. A skill can have an active copy,
 * at.skill(code), and an inactive one, at.skill(code, false). The cases show a fixed order: copies
 * are set aside in the backups folder, the registry is refreshed, and the copies are then dropped.
 * If a step fails, the earlier ones are undone within the same call, which the failure cases check
 * by looking for the original files.
 */
#include "skills_registry/skill_uninstall.h"

#include "common/clock.h"
#include "install_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// Returns a pointer into the given vector, valid only while that vector lives unchanged, or null
// when no entry has the code.
const SkillRegistryEntry* find_entry(const std::vector<SkillRegistryEntry>& entries, const std::string& code)
{
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.code == code; });
    return found == entries.end() ? nullptr : &*found;
}

// Pins the clock to 1781551260123 ms, which is 2026-06-15 19:21:00.123 UTC and appears as
// 20260615192100123 in folder names. The destructor resets the clock even when an ASSERT leaves
// the test early.
struct FixedClock {
    FixedClock() { set_clock_for_testing([] { return TimePoint(std::chrono::milliseconds(1781551260123)); }); }
    ~FixedClock() { reset_clock_for_testing(); }
};

TEST(RemoveInstalledSkill, RemovesBothCopiesAndListsTheSkillAsMissing)
{
    InstallHome at;
    write_file(at.skill("notes") / "SKILL.md", skill_md("notes"));
    write_file(at.skill("notes", false) / "SKILL.md", skill_md("notes"));
    write_file(at.skill("other") / "SKILL.md", skill_md("other"));
    write_registry(at.paths, { registry_entry("notes"), registry_entry("other") });

    auto listed = remove_installed_skill(at.app, at.paths, "notes");

    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_FALSE(fs::exists(at.skill("notes")));
    EXPECT_FALSE(fs::exists(at.skill("notes", false)));
    EXPECT_TRUE(fs::exists(at.skill("other") / "SKILL.md"));
    EXPECT_EQ(entries_in(at.paths.backups_dir), 0u);
    ASSERT_NE(find_entry(*listed, "notes"), nullptr);
    // The entry outlives its folders: the refresh keeps it in the listing and changes its status.
    EXPECT_EQ(find_entry(*listed, "notes")->status, "missing");
    auto lines = transaction_lines(at.paths);
    // The size is unsigned, so with fewer than two lines the index size() - 2 would wrap round to
    // a huge value.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2]["type"], "refresh_registry");
    EXPECT_EQ(lines.back()["type"], "uninstall_skill");
    EXPECT_EQ(lines.back()["status"], "completed");
    EXPECT_EQ(lines.back()["skillCodes"], Json::array({ "notes" }));
}

TEST(RemoveInstalledSkill, FolderWithoutEntryAndEntryWithoutFolderAreBothRemoved)
{
    InstallHome at;
    write_file(at.skill("loose", false) / "SKILL.md", skill_md("loose"));
    write_registry(at.paths, { registry_entry("ghost") });

    auto loose = remove_installed_skill(at.app, at.paths, "loose");
    ASSERT_TRUE(loose) << loose.error().message();
    EXPECT_FALSE(fs::exists(at.skill("loose", false)));
    // The logged codes follow the registry, not the folders: "loose" had a folder but no entry, so
    // the list is empty.
    EXPECT_EQ(transaction_lines(at.paths).back()["skillCodes"], Json::array());

    // This relies on the first uninstall and its refresh having left the "ghost" entry in the
    // registry.
    auto ghost = remove_installed_skill(at.app, at.paths, "ghost");
    ASSERT_TRUE(ghost) << ghost.error().message();
    EXPECT_EQ(transaction_lines(at.paths).back()["skillCodes"], Json::array({ "ghost" }));
}

TEST(RemoveInstalledSkill, RefusalsTouchNothing)
{
    struct Row {
        std::string code;
        std::string error;
    };
    // Joined to a skills folder, "." and ".." name directories that do exist, so finding a folder
    // cannot be enough to accept a code. The empty code leaves two spaces in its message.
    const Row rows[] = {
        { "skill-validator", "Skill skill-validator does not support uninstall and can only be disabled" },
        { "", "Skill  is not installed" },
        { "..", "Skill .. is not installed" },
        { ".", "Skill . is not installed" },
        { "../skills", "Skill ../skills is not installed" },
        { "a\\b", "Skill a\\b is not installed" },
        { "c:x", "Skill c:x is not installed" },
        { "absent", "Skill absent is not installed" },
    };
    for (const auto& row : rows) {
        InstallHome at;
        write_file(at.skill("skill-validator") / "SKILL.md", skill_md("skill-validator"));
        write_registry(at.paths, { pinned_entry("skill-validator") });
        std::string registry_before = read_file(at.paths.registry_file);
        auto skills_before = tree_of(at.paths.root);

        auto listed = remove_installed_skill(at.app, at.paths, row.code);

        ASSERT_FALSE(listed) << row.code;
        EXPECT_EQ(listed.error().message(), row.error);
        EXPECT_EQ(tree_of(at.paths.root), skills_before) << row.code;
        EXPECT_EQ(read_file(at.paths.registry_file), registry_before);
    }
}

TEST(RemoveInstalledSkill, FailedRefreshPutsFoldersAndRegistryBack)
{
    InstallHome at;
    write_file(at.skill("notes") / "SKILL.md", skill_md("notes"));
    // Part of the snapshot below, so the skill's own data has to come back along with SKILL.md.
    write_file(at.skill("notes") / ".skilldata" / "config.json", R"({"token":"kept"})");
    write_file(at.skill("notes", false) / "SKILL.md", skill_md("notes"));
    // A registry that this program would not write byte for byte.
    write_registry(at.paths, { registry_entry("notes") });
    write_file(at.paths.registry_file, read_file(at.paths.registry_file) + "\n\n");
    std::string registry_before = read_file(at.paths.registry_file);
    auto active_before = tree_of(at.skill("notes"));
    // The refresh saves the registry and then fails to log.
    fs::remove(at.paths.transaction_log);
    // A directory at the log's path cannot be opened for writing, which yields the "Failed to
    // open" reason. The file has to be removed first to make room for it.
    fs::create_directories(at.paths.transaction_log);

    auto listed = remove_installed_skill(at.app, at.paths, "notes");

    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message().rfind("Failed to refresh skill registry after uninstall: Failed to open ", 0), 0u)
        << listed.error().message();
    EXPECT_EQ(tree_of(at.skill("notes")), active_before);
    EXPECT_TRUE(fs::exists(at.skill("notes", false) / "SKILL.md"));
    // The two extra newlines must survive, so the old bytes have to be put back; writing the
    // parsed entries out again would lose them.
    EXPECT_EQ(read_file(at.paths.registry_file), registry_before);
    EXPECT_EQ(entries_in(at.paths.backups_dir), 0u);
}

TEST(RemoveInstalledSkill, FailedSetAsideMovesTheFirstCopyBack)
{
    FixedClock clock;
    InstallHome at;
    write_file(at.skill("notes") / "SKILL.md", skill_md("notes"));
    write_file(at.skill("notes", false) / "SKILL.md", skill_md("notes"));
    // This is the name the inactive copy will be given at the pinned time. The active copy is set
    // aside first and succeeds, so there is something to move back.
    fs::path taken = at.paths.backups_dir / "notes-uninstall-inactive-20260615192100123";
    // A POSIX rename may replace an empty directory but not one with content, so this file keeps
    // the name blocked.
    write_file(taken / "keep", "x");

    auto listed = remove_installed_skill(at.app, at.paths, "notes");

    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message().rfind("Failed to stage skill notes for uninstall from " + at.skill("notes", false).native() + ": ", 0), 0u)
        << listed.error().message();
    EXPECT_TRUE(fs::exists(at.skill("notes") / "SKILL.md"));
    EXPECT_TRUE(fs::exists(at.skill("notes", false) / "SKILL.md"));
    // The one entry is the folder planted above; the active copy has left nothing behind.
    EXPECT_EQ(entries_in(at.paths.backups_dir), 1u);
}

TEST(UninstallInstalledSkillCommand, AnswersTheListing)
{
    InstallHome at;
    write_file(at.skill("notes") / "SKILL.md", skill_md("notes"));
    write_registry(at.paths, { registry_entry("notes") });

    auto answer = uninstall_installed_skill_command(at.app, "notes");

    ASSERT_TRUE(answer) << answer.error().message();
    ASSERT_TRUE(answer->is_array());
    ASSERT_EQ(answer->size(), 1u);
    EXPECT_EQ((*answer)[0]["status"], "missing");
}

} // namespace
