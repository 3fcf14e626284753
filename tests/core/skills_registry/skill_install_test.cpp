/*
 * Exercises install_import_by_token on packages that stage_package has copied into the installs
 * folder. Staging comes first and yields a token, and the install call then uses that token
 * together with the replace flag. The tests cover a new install, refusals that must not alter the
 * disk, replacement that keeps private data, and a late failure that has to be rolled back.
 * Registry, skill folders and validator answers have to be set up before the install call, and
 * snapshots taken before it are compared with the state afterwards.
 */
#include "skills_registry/skill_install.h"

#include "install_fixture.h"
#include "skills_registry/import_staging.h"
#include "skills_registry/registry_store.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// Stages a package folder `code` with the given SKILL.md and extra files.
std::string stage_package(const InstallHome& at, const std::string& code, const std::string& skill_text,
                          const std::map<std::string, std::string>& files = {})
{
    fs::path folder = at.home.path() / "packages" / code;
    // Clears what an earlier call left for the same code, so that the package holds exactly the
    // files passed in.
    fs::remove_all(folder);
    write_file(folder / "SKILL.md", skill_text);
    for (const auto& [name, content] : files)
        write_file(folder / name, content);
    auto staged = stage_import_source(at.paths.installs_dir, folder);
    // GoogleTest's ASSERT macros need a function returning void, so a failed staging throws
    // instead and the test is reported as failed.
    if (!staged)
        throw std::runtime_error(staged.error().message());
    return staged->import_token;
}

TEST(InstallImportByToken, InstallsANewSkillAndCleansUp)
{
    InstallHome at;
    // The requires-network line is what makes requires_confirmation true further down.
    std::string token = stage_package(at, "notes", skill_md("Notes", { "version: 1.2.0", "requires-network: true" }));

    auto result = install_import_by_token(at.app, at.paths, token, false);

    ASSERT_TRUE(result) << result.error().message();
    const auto& entry = result->imported_skill;
    EXPECT_EQ(entry.code, "notes");
    EXPECT_EQ(entry.name, "Notes");
    EXPECT_EQ(entry.status, "active");
    EXPECT_EQ(entry.source_type, "external_imported");
    EXPECT_EQ(entry.version, "1.2.0");
    EXPECT_EQ(entry.validation.score, 10);
    EXPECT_EQ(entry.validation.level, "low");
    EXPECT_EQ(entry.validation.summary, "Skill passed validation and is ready to install");
    EXPECT_TRUE(entry.dependency_info.requires_confirmation);
    EXPECT_EQ(entry.install_path, "~/.lumendesk/skills/notes");
    ASSERT_TRUE(entry.private_config);
    EXPECT_EQ(entry.last_validated_at, entry.updated_at);
    EXPECT_GE(result->installed_at, entry.updated_at);
    EXPECT_EQ(result->skills.size(), 1u);
    EXPECT_TRUE(fs::exists(at.skill("notes") / "SKILL.md"));
    // Both folders must be empty after success: the staged copy has been used up and no backup is
    // kept.
    EXPECT_EQ(entries_in(at.paths.installs_dir), 0u);
    EXPECT_EQ(entries_in(at.paths.backups_dir), 0u);

    auto lines = transaction_lines(at.paths);
    // The registry refresh is logged before the install itself, so the order of these two lines is
    // part of the check.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["type"], "refresh_registry");
    EXPECT_EQ(lines[1]["type"], "install_import");
    EXPECT_EQ(lines[1]["skillCodes"], Json::array({ "notes" }));

    auto written = strict_json::to_json(*result);
    EXPECT_EQ(written.begin().key(), "installedAt");
    EXPECT_EQ(written.size(), 3u);
}

TEST(InstallImportByToken, GateRefusalsLeaveTheDiskUnchanged)
{
    struct Row {
        std::string name;
        std::string code;
        bool replace;
        std::string error;
    };
    // The flag settles only a replaceable conflict: a pinned skill and a package blocked by the
    // validator are refused even with it set.
    const Row rows[] = {
        { "replaceable conflict without the flag", "notes", false, "Skill notes 已存在，可选择替换安装" },
        { "pinned skill, flag set", "skill-validator", true,
          "Skill skill-validator is blocked from installation: Skill skill-validator 已存在且已锁定，不支持直接替换" },
        { "blocked by the validator", "fresh", true,
          "Skill fresh is blocked from installation: High-risk behavior detected by skill-validator" },
    };
    for (const auto& row : rows) {
        InstallHome at;
        write_file(at.skill("notes") / "SKILL.md", skill_md("notes"));
        write_file(at.skill("skill-validator") / "SKILL.md", skill_md("skill-validator"));
        write_registry(at.paths, { registry_entry("notes"), pinned_entry("skill-validator") });
        // The code "fresh" is not installed, so this row has no conflict and its refusal can only
        // come from the report.
        if (row.code == "fresh")
            at.set_report(BLOCKING_REPORT);
        std::string token = stage_package(at, row.code, skill_md(row.code));
        // Taken after staging, so the comparison leaves out what the preparation itself wrote and
        // covers the whole root, not just the skill folders.
        auto before = tree_of(at.paths.root);

        auto result = install_import_by_token(at.app, at.paths, token, row.replace);

        ASSERT_FALSE(result) << row.name;
        EXPECT_EQ(result.error().message(), row.error) << row.name;
        EXPECT_EQ(tree_of(at.paths.root), before) << row.name;
    }
}

TEST(InstallImportByToken, ReplacingKeepsTheOldPrivateDataEitherWay)
{
    // Old and shipped files share a name but differ in content, so reading the file back tells
    // which side won.
    struct Row {
        std::string name;
        bool old_inactive;
        std::map<std::string, std::string> old_files;
        std::string new_skill_text;
        std::map<std::string, std::string> new_files;
        std::map<std::string, std::string> expected_data; // relative to the new skill
    };
    const std::string declared = skill_md("notes", { "private-config-required: true", "private-config-storage-dir: config" });
    // Private data of the old skill beats the package's file of the same name, both in .skilldata
    // and in a folder declared through private-config-storage-dir. With no old file the shipped
    // one stays.
    const Row rows[] = {
        { "old data wins over the package's", true, { { ".skilldata/token.json", "old" } }, skill_md("notes v2"),
          { { ".skilldata/token.json", "shipped" } }, { { ".skilldata/token.json", "old" } } },
        { "package data stays without old data", false, {}, skill_md("notes v2"),
          { { ".skilldata/token.json", "shipped" } }, { { ".skilldata/token.json", "shipped" } } },
        { "a declared storage folder is carried over", false, { { "config/token.json", "old" } }, declared,
          { { "config/token.json", "shipped" } }, { { "config/token.json", "old" } } },
    };
    for (const auto& row : rows) {
        InstallHome at;
        // The second argument of skill() picks the active or the inactive folder, so the first row
        // starts from an inactive skill that must end up active, with its old folder gone.
        fs::path old_dir = at.skill("notes", !row.old_inactive);
        // The row's name decides which SKILL.md the old skill gets: without the word "declared" in
        // it, the third row would no longer declare its storage folder.
        write_file(old_dir / "SKILL.md", row.name.find("declared") != std::string::npos ? declared : skill_md("notes"));
        for (const auto& [name, content] : row.old_files)
            write_file(old_dir / name, content);
        auto old_entry = registry_entry("notes", row.old_inactive ? "inactive" : "active", "repo");
        write_registry(at.paths, { old_entry });
        std::string token = stage_package(at, "notes", row.new_skill_text, row.new_files);

        auto result = install_import_by_token(at.app, at.paths, token, true);

        ASSERT_TRUE(result) << row.name << ": " << result.error().message();
        EXPECT_EQ(result->imported_skill.status, "active") << row.name;
        EXPECT_EQ(result->imported_skill.source_type, "external_imported") << row.name;
        EXPECT_EQ(result->imported_skill.tags, std::vector<std::string>()) << row.name; // as refreshed for "repo"
        EXPECT_FALSE(fs::exists(at.skill("notes", false))) << row.name;
        EXPECT_EQ(read_file(at.skill("notes") / "SKILL.md"), row.new_skill_text) << row.name;
        for (const auto& [name, content] : row.expected_data)
            EXPECT_EQ(read_file(at.skill("notes") / name), content) << row.name;
        EXPECT_EQ(entries_in(at.paths.backups_dir), 0u) << row.name;
        EXPECT_EQ(entries_in(at.paths.installs_dir), 0u) << row.name;
    }
}

// The failure comes after the new files are in place, so the install has to undo its work: the old
// inactive folder returns, the new active one goes and no backup is left.
TEST(InstallImportByToken, FailedRefreshPutsEverythingBack)
{
    InstallHome at;
    // A folder-only skill: the refresh sees the code as new and validates
    // the installed copy, which the stand-in validator refuses to report on.
    write_file(at.skill("notes", false) / "SKILL.md", skill_md("notes"));
    write_file(at.skill("notes", false) / ".skilldata" / "token.json", "old");
    write_registry(at.paths, { registry_entry("other") });
    write_file(at.skill("other") / "SKILL.md", skill_md("other"));
    // The extra newline makes the file differ from a freshly written one, so rewriting the same
    // registry content would show up in the byte comparison below.
    write_file(at.paths.registry_file, read_file(at.paths.registry_file) + "\n");
    std::string token = stage_package(at, "notes", skill_md("notes v2"), { { ".skilldata/token.json", "shipped" } });
    // Only validation below the active skills folder fails. The staged copy still passes the gate,
    // and the error arises in the refresh after the install.
    at.fail_validation_under(at.paths.skills_dir);
    std::string registry_before = read_file(at.paths.registry_file);
    auto inactive_before = tree_of(at.skill("notes", false));

    auto result = install_import_by_token(at.app, at.paths, token, true);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message().rfind("Failed to refresh skill registry after install: Failed to parse validator output", 0), 0u)
        << result.error().message();
    EXPECT_EQ(read_file(at.paths.registry_file), registry_before);
    EXPECT_EQ(tree_of(at.skill("notes", false)), inactive_before);
    EXPECT_FALSE(fs::exists(at.skill("notes")));
    EXPECT_EQ(entries_in(at.paths.backups_dir), 0u);
    EXPECT_FALSE(open_staged_import(at.paths, token)); // the staged copy went with the failed install
}

// A token that was never staged is reported as a read error of the staging step, before any skill
// is touched.
TEST(InstallImportByToken, UnknownTokenFailsWithTheStagingText)
{
    InstallHome at;
    auto result = install_import_by_token(at.app, at.paths, "skill-import-1", false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message().rfind("Failed to read staged import source: ", 0), 0u) << result.error().message();
}

} // namespace
