/*
 * Checks how the skills folders on disk are compared with the saved registry. Each test lays out
 * SKILL.md folders in a temporary home, saves a registry, leaves it out or damages it, and then
 * runs the inspection, which answers a report of ordered issues, counts and two verdicts. Issues
 * are flattened to text so that one comparison covers both their wording and their order. The
 * report's JSON form is pinned too, key by key.
 */
#include "skills_registry/registry_consistency.h"

#include "common/clock.h"
#include "skills_fixture.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// Joins each issue into one line of code, severity, skill code and path, then the message after a
// bar. An absent skill code or path becomes "-", so a missing value shows up in the comparison
// instead of shifting the columns.
std::vector<std::string> issue_lines(const SkillsConsistencyReport& report)
{
    std::vector<std::string> lines;
    for (const auto& issue : report.issues)
        lines.push_back(issue.code + " " + issue.severity + " " + issue.skill_code.value_or("-") + " " + issue.path.value_or("-")
                        + " | " + issue.message);
    return lines;
}

} // namespace

// The expected order is by stage: folders present twice, folders with bad metadata, then the
// registry entries in the order they were saved, and last the folders that no entry names.
// Reordering the entries below therefore reorders the expected lines.
TEST(RegistryConsistency, EveryDisagreementInInspectionOrder)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    // The absolute form of a path the report otherwise writes with "~". Stored as installPath it
    // names the right folder and still counts as a mismatch, because the recorded text differs
    // from "~/.lumendesk/skills/fullpath".
    const std::string full = (paths.skills_dir / "fullpath").native();
    write_file(paths.skills_dir / "dup" / "SKILL.md", skill_md("dup"));
    write_file(paths.inactive_skills_dir / "dup" / "SKILL.md", skill_md("dup"));
    // Without front matter the folder is still scanned, so badmeta is reported twice: once for its
    // metadata and once, at the end, for having no registry entry.
    write_file(paths.skills_dir / "badmeta" / "SKILL.md", "no front matter\n");
    write_file(paths.skills_dir / "moved" / "SKILL.md", skill_md("moved"));
    write_file(paths.skills_dir / "fullpath" / "SKILL.md", skill_md("fullpath"));
    write_file(paths.skills_dir / "ok" / "SKILL.md", skill_md("ok"));
    SkillRegistryEntry fullpath = registry_entry("fullpath");
    fullpath.install_path = full;
    // "broke" has no folder and so gives two issues, its status and the missing directory. "moved"
    // is recorded inactive but lies in the active folder, which upsets both status and path. "ok"
    // agrees everywhere and adds no line.
    write_registry(paths, {
                              registry_entry("broke", "broken"),
                              registry_entry("moved", "inactive"),
                              fullpath,
                              registry_entry("ok"),
                              // A code in both places is compared with its inactive folder.
                              registry_entry("dup", "inactive"),
                          });

    auto report = inspect_skills_consistency(paths);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(issue_lines(*report),
              (std::vector<std::string> {
                  "duplicate_directory error dup ~/.lumendesk/skills/dup | ~/.lumendesk/inactive-skills/dup | Skill dup exists in both active and inactive directories",
                  "invalid_skill_metadata error badmeta ~/.lumendesk/skills/badmeta | SKILL.md frontmatter is missing or invalid",
                  "broken_skill warn broke ~/.lumendesk/skills/broke | Skill broke is marked broken and requires manual review",
                  "registry_missing_directory error broke ~/.lumendesk/skills/broke | Registry contains broke but its directory is missing",
                  "status_mismatch error moved ~/.lumendesk/skills/moved | Registry status is inactive but skill directory is in active",
                  "install_path_mismatch warn moved ~/.lumendesk/skills/moved | Registry installPath is ~/.lumendesk/inactive-skills/moved but actual path is ~/.lumendesk/skills/moved",
                  "install_path_mismatch warn fullpath ~/.lumendesk/skills/fullpath | Registry installPath is " + full
                      + " but actual path is ~/.lumendesk/skills/fullpath",
                  "directory_missing_registry warn badmeta ~/.lumendesk/skills/badmeta | Skill directory badmeta exists but is not registered",
              }));
    EXPECT_FALSE(report->is_consistent);
    EXPECT_FALSE(report->can_repair);
    EXPECT_EQ(report->scanned_skill_count, 6u); // dup twice, the invalid folder included
    // Entries are counted whether or not a folder backs them: broke, moved, fullpath, ok and dup
    // make five.
    EXPECT_EQ(report->registry_skill_count, 5u);
}

// Without a readable registry there is nothing to compare the folders with, so "unregistered"
// draws no issue of its own. Only the registry's state and the metadata faults remain.
TEST(RegistryConsistency, RegistryFileThatDoesNotLoadIsOneIssue)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    write_file(paths.skills_dir / "unregistered" / "SKILL.md", skill_md("unregistered"));
    // A name without a description, so the message can name the one field that is absent.
    write_file(paths.skills_dir / "bad" / "SKILL.md", "---\nname: bad\n---\n");

    auto missing = inspect_skills_consistency(paths);
    ASSERT_TRUE(missing) << missing.error().message();
    EXPECT_EQ(issue_lines(*missing),
              (std::vector<std::string> {
                  "invalid_skill_metadata error bad ~/.lumendesk/skills/bad | SKILL.md frontmatter is missing required field: description",
                  "missing_registry warn - ~/.lumendesk/skills-registry.json | skills-registry.json does not exist",
              }));
    EXPECT_EQ(missing->registry_skill_count, 0u);
    EXPECT_EQ(missing->scanned_skill_count, 2u);

    // Ends after the comma, which is the 14th character; the parse error below gives that as its
    // column.
    write_file(paths.registry_file, "{\"version\": 1,");
    auto broken = inspect_skills_consistency(paths);
    ASSERT_TRUE(broken) << broken.error().message();
    // Asserted, not just expected, because the next check reads index 1. Index 0 is the metadata
    // issue of "bad", which comes before the registry issue.
    ASSERT_EQ(broken->issues.size(), 2u);
    EXPECT_EQ(issue_lines(*broken)[1], "invalid_registry error - ~/.lumendesk/skills-registry.json | skills-registry.json is unreadable: "
                                       "Failed to parse registry " + paths.registry_file.native()
                                           + ": EOF while parsing an object at line 1 column 14");
}

// An empty registry is written first, as its absence would itself be an issue. The inspection then
// has to create the inactive folder, which nothing in the setup made.
TEST(RegistryConsistency, EmptyStartCreatesTheFoldersAndWritesTheReportInOrder)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    write_registry(paths, {});
    set_clock_for_testing([] { return TimePoint(std::chrono::seconds(1781551260)); });
    auto report = inspect_skills_consistency(paths);
    // Reset before the first assertion that can leave the test, so a failure here does not hand
    // the fixed clock to later tests.
    reset_clock_for_testing();
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_TRUE(fs::is_directory(paths.inactive_skills_dir));
    EXPECT_EQ(serialize_consistency_report(*report),
              R"({"checkedAt":"2026-06-15T19:21:00+00:00","isConsistent":true,"canRepair":true,"scannedSkillCount":0,)"
              R"("registrySkillCount":0,"issues":[]})");

    // An issue that concerns no single skill keeps its skillCode key with the value null; the key
    // is not dropped.
    SkillsConsistencyIssue issue { "missing_registry", "warn", std::nullopt, "~/x", "m" };
    EXPECT_EQ(serialize_consistency_issue(issue), R"({"code":"missing_registry","severity":"warn","skillCode":null,"path":"~/x","message":"m"})");
}
