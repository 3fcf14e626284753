/*
 * Checks how the skills and inactive-skills folders are scanned into three lists: the skill
 * folders found, the codes present on both sides, and the folders whose SKILL.md cannot be used.
 * One test builds a tree with a case for each rule. The other covers folders that do not exist,
 * which are skipped, and one that cannot be listed, which fails the whole scan.
 */
#include "skills_registry/skill_scan.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace lumendesk;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

// Front matter with both required fields, name and description.
const std::string VALID = "---\nname: Skill\ndescription: Does things\n---\n";

} // namespace

TEST(SkillScan, FixtureTreeGivesTheThreeLists)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    // File names on Linux are plain bytes, so a folder name need not be valid UTF-8.
    const std::string odd_name = "bad\xFFname";
    write_file(paths.skills_dir / "good" / "SKILL.md", VALID);
    // Differs from "good" in case alone. Both are expected, which needs a file system that tells
    // the two names apart.
    write_file(paths.skills_dir / "Good" / "SKILL.md", VALID);
    write_file(paths.skills_dir / "both" / "SKILL.md", VALID);
    write_file(paths.skills_dir / ".hidden" / "SKILL.md", VALID);
    write_file(paths.skills_dir / odd_name / "SKILL.md", VALID);
    write_file(paths.skills_dir / "unnamed" / "SKILL.md", "---\nname:\n---\n");
    fs::create_directories(paths.skills_dir / "empty");
    // A plain file is no skill, and neither are the two links below, even though they lead to
    // folders with a valid SKILL.md.
    write_file(paths.skills_dir / "plain.txt", VALID);
    fs::create_directory_symlink(paths.skills_dir / "good", paths.skills_dir / "link");
    write_file(home.path() / "elsewhere" / "SKILL.md", VALID);
    fs::create_directory_symlink(home.path() / "elsewhere", paths.skills_dir / "outside-link");
    // Gives "both" a copy on each side, of which just this one has no front matter.
    write_file(paths.inactive_skills_dir / "both" / "SKILL.md", "no front matter\n");
    write_file(paths.inactive_skills_dir / "off" / "SKILL.md", VALID);

    auto scan = scan_skill_directories(paths);
    ASSERT_TRUE(scan) << scan.error().message();

    std::vector<std::string> listed;
    for (const auto& dir : scan->skill_dirs) {
        listed.push_back(dir.status + " " + dir.code);
        // The path is built from the folder's real name, not from the code, since the two differ
        // for the odd name.
        EXPECT_EQ(dir.path, (dir.status == "active" ? paths.skills_dir : paths.inactive_skills_dir) / dir.path.filename());
    }
    // Active folders must come before inactive ones. The order inside each group is left open, so
    // this is checked before the list is sorted for comparison.
    auto first_inactive = std::find_if(listed.begin(), listed.end(), [](const auto& s) { return s.rfind("inactive", 0) == 0; });
    EXPECT_TRUE(std::all_of(first_inactive, listed.end(), [](const auto& s) { return s.rfind("inactive", 0) == 0; }));
    std::sort(listed.begin(), listed.end());
    // Folders with an unusable SKILL.md, such as "empty" and "unnamed", are still in this list;
    // being invalid does not remove them.
    EXPECT_EQ(listed, (std::vector<std::string> { "active .hidden", "active Good", "active bad\xEF\xBF\xBDname", "active both",
                                                  "active empty", "active good", "active unnamed", "inactive both",
                                                  "inactive off" }));
    // Matches the odd name alone, as "both" has "o" for its second letter.
    auto odd = std::find_if(scan->skill_dirs.begin(), scan->skill_dirs.end(), [](const auto& d) { return d.code[0] == 'b' && d.code[1] == 'a'; });
    ASSERT_NE(odd, scan->skill_dirs.end());
    // The code has U+FFFD in place of the bad byte, while the path keeps the original bytes and so
    // still opens the folder.
    EXPECT_EQ(odd->path.filename().native(), odd_name);
    EXPECT_TRUE(fs::exists(odd->path / "SKILL.md"));

    ASSERT_EQ(scan->duplicate_dirs.size(), 1u);
    EXPECT_EQ(scan->duplicate_dirs[0].code, "both");
    EXPECT_EQ(scan->duplicate_dirs[0].active_path, paths.skills_dir / "both");
    EXPECT_EQ(scan->duplicate_dirs[0].inactive_path, paths.inactive_skills_dir / "both");

    std::vector<std::string> invalid;
    for (const auto& dir : scan->invalid_dirs)
        invalid.push_back(dir.code + ": " + dir.message);
    std::sort(invalid.begin(), invalid.end());
    // The entry for "both" comes from its inactive copy, the active one being valid. "unnamed" has
    // an empty name and no description; the empty name counts as missing, and just that first
    // fault is reported.
    EXPECT_EQ(invalid, (std::vector<std::string> {
                           "both: SKILL.md frontmatter is missing or invalid",
                           "empty: Failed to read " + (paths.skills_dir / "empty" / "SKILL.md").string()
                               + ": No such file or directory",
                           "unnamed: SKILL.md frontmatter is missing required field: name",
                       }));
}

TEST(SkillScan, MissingFoldersAreSkippedAndUnlistableOnesFail)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    // Neither skills folder exists yet in this home, and that gives an empty result instead of an
    // error.
    auto nothing = scan_skill_directories(paths);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->skill_dirs.empty());

    write_file(paths.skills_dir / "a" / "SKILL.md", "---\nname: A\n---\n");
    auto active_only = scan_skill_directories(paths);
    ASSERT_TRUE(active_only);
    ASSERT_EQ(active_only->invalid_dirs.size(), 1u);
    EXPECT_EQ(active_only->invalid_dirs[0].message, "SKILL.md frontmatter is missing required field: description");

    // The earlier scans did not create this folder, so its name is free for a plain file.
    write_file(paths.inactive_skills_dir, "a file, not a folder");
    auto failed = scan_skill_directories(paths);
    // The active folder can still be read, but no partial result is returned.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Failed to read skills directory " + paths.inactive_skills_dir.string() + ": Not a directory");
}
