/*
 * Checks how the skills link in a home folder is set up, by running the real code against a
 * temporary home and comparing its exact output with the resulting files. Most tests go through
 * link, which captures both output streams, then compare them with text built by header and made
 * and inspect the disk with expect_linked. The clock is frozen for each test, so the time-stamped
 * backup name can be computed in advance. The last test calls create_junction directly, where the
 * backup name carries no time stamp.
 */
#include "agent_skills_link/agent_skills_link.h"

#include "common/clock.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

struct LinkRun {
    std::string out;
    std::string err;
};

class AgentSkillsLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed time makes aside give the same name before and after the run; with a moving
        // clock the two could differ by a second.
        set_clock_for_testing([] { return TimePoint(std::chrono::seconds(1781000000)); });
    }
    void TearDown() override { reset_clock_for_testing(); }

    LinkRun link()
    {
        std::ostringstream out;
        std::ostringstream err;
        link_claude_skills_dir(home.path(), out, err);
        return { out.str(), err.str() };
    }

    // The link is in place and leads to the data folder's skills.
    void expect_linked()
    {
        // symlink_status looks at the link itself, whereas is_directory below follows it, so a
        // link that leads nowhere passes here and fails there. A failed ASSERT leaves only this
        // helper, not the calling test.
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link_path)));
        EXPECT_EQ(fs::read_symlink(link_path), target);
        EXPECT_TRUE(fs::is_directory(link_path));
    }

    std::string header() const
    {
        return "[Skills] Setting up directory mapping...\n"
               "[Skills]   Lumendesk: " + target.native() + "\n"
               "[Skills]   Claude:    " + link_path.native() + "\n";
    }
    // The first line is the one create_junction prints; the second is added by
    // link_claude_skills_dir once that has succeeded.
    std::string made() const
    {
        return "✓ Created junction: " + link_path.native() + " -> " + target.native() + "\n"
               "[Skills] ✅ Directory junction created successfully\n";
    }
    fs::path aside() const { return home.path() / ".claude" / ("skills.backup." + compact_local_underscore(now())); }

    // Members are initialised in order of declaration, so home must stay ahead of the two paths
    // built from it.
    TempHome home;
    fs::path target = home.path() / ".lumendesk" / "skills";
    fs::path link_path = home.path() / ".claude" / "skills";
};

} // namespace

TEST_F(AgentSkillsLink, FirstStartCreatesTargetAndLink)
{
    LinkRun run = link();
    EXPECT_EQ(run.out, header() + "[Skills] Created " + target.native() + "\n" + made());
    EXPECT_EQ(run.err, "");
    expect_linked();
}

TEST_F(AgentSkillsLink, SecondStartRemakesTheLinkAndKeepsTheSkills)
{
    link();
    // Written through the data folder and read back through both paths, which shows that remaking
    // the link removes the link alone and not what it leads to.
    write_file(target / "alpha" / "SKILL.md", "skill");
    LinkRun run = link();
    EXPECT_EQ(run.out, header() + "[Skills] Removing existing junction/symlink\n" + made());
    EXPECT_EQ(run.err, "");
    expect_linked();
    EXPECT_EQ(read_file(link_path / "alpha" / "SKILL.md"), "skill");
    EXPECT_EQ(read_file(target / "alpha" / "SKILL.md"), "skill");
}

TEST_F(AgentSkillsLink, RealFolderOrFileIsSetAsideWithItsContent)
{
    struct Case {
        const char* name;
        bool folder;
        std::string line;
    };
    for (const Case& c : { Case { "folder", true, "directory" }, Case { "file", false, "file" } }) {
        // Both cases share the frozen clock and therefore the same backup name. Without this
        // clean-up the folder set aside by the first case would block the second, as in
        // TakenSetAsideNameStopsWithoutLosingEither.
        fs::remove_all(home.path() / ".claude");
        if (c.folder)
            write_file(link_path / "mine" / "notes.md", "my notes");
        else
            write_file(link_path, "my notes");
        LinkRun run = link();
        EXPECT_NE(run.out.find("[Skills] Backing up existing " + c.line + " to " + aside().native() + "\n" + made()),
                  std::string::npos)
            << c.name << ": " << run.out;
        EXPECT_EQ(run.err, "") << c.name;
        expect_linked();
        EXPECT_EQ(read_file(c.folder ? aside() / "mine" / "notes.md" : aside()), "my notes") << c.name;
    }
}

TEST_F(AgentSkillsLink, TakenSetAsideNameStopsWithoutLosingEither)
{
    write_file(link_path / "new.md", "new");
    // Occupies the exact name the run will choose, so the backup has to fail. The existing folder
    // must then stay where it is, neither merged with the old backup nor replaced by a link.
    write_file(aside() / "old.md", "old");
    LinkRun run = link();
    EXPECT_EQ(run.err, "[Skills] Failed to backup: File exists\n");
    EXPECT_EQ(read_file(link_path / "new.md"), "new");
    EXPECT_EQ(read_file(aside() / "old.md"), "old");
}

TEST_F(AgentSkillsLink, StaleLinkIsRepaired)
{
    fs::create_directories(link_path.parent_path());
    // The folder "gone" is never created, so the link dangles. A check that follows links would
    // report nothing here, yet the link must still be found and removed.
    fs::create_directory_symlink(home.path() / "gone", link_path);
    LinkRun run = link();
    EXPECT_NE(run.out.find("[Skills] Removing existing junction/symlink\n" + made()), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    expect_linked();
}

TEST_F(AgentSkillsLink, FailuresGoToStandardErrorAndLeaveNoLink)
{
    // A plain file where the data folder belongs makes creating "skills" beneath it fail with "Not
    // a directory". The header is already printed by then, but nothing after it.
    write_file(home.path() / ".lumendesk", "not a folder");
    LinkRun run = link();
    EXPECT_EQ(run.out, header());
    EXPECT_EQ(run.err, "[Skills] Failed to create " + target.native() + ": Not a directory\n");
    // Checking the link's own status also catches a dangling link, which a plain exists on the
    // path would miss.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_path)));

    std::ostringstream out;
    std::ostringstream err;
    // With no home there are no paths to show, so even the header is left out.
    link_claude_skills_dir(std::nullopt, out, err);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "[Skills] Warning: Unable to determine home directory\n");
}

TEST_F(AgentSkillsLink, JunctionReplacesALeftoverFallbackBackup)
{
    // What still resolves at the link's place goes to skills.backup, and an
    // older skills.backup makes room for it.
    const fs::path fallback = home.path() / ".claude" / "skills.backup";
    fs::create_directories(target);
    write_file(link_path / "current.md", "current");
    write_file(fallback / "older.md", "older");
    std::ostringstream out;
    auto made_link = create_junction(target, link_path, out);
    ASSERT_TRUE(made_link) << made_link.error().message();
    EXPECT_EQ(out.str(), "✓ Backed up existing directory to " + fallback.native() + "\n"
                         "✓ Created junction: " + link_path.native() + " -> " + target.native() + "\n");
    expect_linked();
    EXPECT_EQ(read_file(fallback / "current.md"), "current");
    // The older backup is replaced as a whole; its files do not survive beside the new ones.
    EXPECT_FALSE(fs::exists(fallback / "older.md"));

    // A parent that cannot be made, and a name the link cannot take.
    write_file(home.path() / "blocker", "");
    auto no_parent = create_junction(target, home.path() / "blocker" / "skills", out);
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().message(), "Failed to create parent directory");
    const fs::path taken = home.path() / "taken";
    // A dangling link resolves to nothing, so there is nothing to back up, but its name is still
    // taken and making the new link fails with "File exists".
    fs::create_directory_symlink(home.path() / "gone", taken);
    auto no_name = create_junction(target, taken, out);
    ASSERT_FALSE(no_name);
    EXPECT_EQ(no_name.error().message(),
              "Failed to create directory symlink " + taken.native() + " -> " + target.native() + ": File exists");
}
