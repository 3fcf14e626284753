/*
 * Checks how a skill's storage folder is found, filled from templates and offered for opening. The
 * declaration in the entry's metadata names the folder, the required files and the template pairs;
 * init creates the folder, copies templates to targets that do not exist yet, and then evaluates
 * the state. Names come from the skill package, so a large part of the tests makes sure that none
 * of them reaches outside its folder. Paths in results are written with "~", while the path
 * functions return absolute ones.
 */
#include "skills_registry/private_config_setup.h"

#include "skills_registry/private_config_form.h"

#include "skills_registry/private_config_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

// A skill without a declaration is a success with nothing to do, not an error. The folder lookup
// still answers with the default path, though nothing exists there.
TEST(PrivateConfigSetup, SkillWithoutDeclarationIsNotRequiredAndTouchesNothing)
{
    TempHome home;
    ConfiguredSkill skill(home, "plain", { { "name", "plain" } });

    auto init = init_private_config(skill.entry, home.path());
    ASSERT_TRUE(init) << init.error().message();
    EXPECT_EQ(init->skill_code, "plain");
    EXPECT_FALSE(init->opened_path);
    EXPECT_TRUE(init->initialized_files.empty());
    EXPECT_EQ(init->private_config.status, "not_required");
    EXPECT_EQ(init->private_config.summary, "该 Skill 无需私有配置");
    EXPECT_FALSE(fs::exists(skill.storage));

    auto status = private_config_status(skill.entry, home.path());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, "not_required");
    auto dir = private_config_dir(skill.entry, home.path());
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, skill.storage);
}

TEST(PrivateConfigSetup, InitCopiesTemplatesOnceWithPrivateModesAndEvaluates)
{
    TempHome home;
    Json metadata = keys_metadata();
    // One pair for each outcome: the first is copied, the second has a target that already exists,
    // and the third has no template and is skipped without an error. The spaces around the second
    // pair's equals sign must not become part of the names.
    metadata["private-config-template-files"] = "config.json=config.template.json, extra.json = extra.tpl, gone.json=missing.tpl";
    ConfiguredSkill skill(home, "keys", metadata);
    skill.write_form(KEYS_FORM);
    write_file(skill.storage / "config.template.json", R"({"api":{"key":""}})");
    write_file(skill.storage / "extra.tpl", "not even JSON");
    write_file(skill.storage / "extra.json", "mine");

    auto first = init_private_config(skill.entry, home.path());
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->initialized_files, std::vector<std::string> { "~/.lumendesk/skills/keys/.skilldata/config.json" });
    EXPECT_EQ(first->opened_path, "~/.lumendesk/skills/keys/.skilldata/config.json");
    // The template is copied as it is, without being parsed and written anew, so its compact form
    // remains.
    EXPECT_EQ(read_file(skill.storage / "config.json"), R"({"api":{"key":""}})");
    EXPECT_EQ(read_file(skill.storage / "extra.json"), "mine"); // an existing file is never replaced
    EXPECT_FALSE(fs::exists(skill.storage / "gone.json"));
    EXPECT_EQ(permission_bits(skill.storage / "config.json"), 0600u);
    EXPECT_EQ(permission_bits(skill.storage), 0700u);
    // The file exists, but the required api.key is empty. The field is reported by its label, "API
    // key", not by its path.
    EXPECT_EQ(first->private_config.status, "invalid");
    EXPECT_EQ(first->private_config.invalid_fields, std::vector<std::string> { "API key" });
    EXPECT_EQ(first->private_config.storage_dir, "~/.lumendesk/skills/keys/.skilldata");

    auto second = init_private_config(skill.entry, home.path());
    ASSERT_TRUE(second);
    // A second init copies nothing, since config.json is now an existing file, but it still names
    // the file to open.
    EXPECT_TRUE(second->initialized_files.empty());
    EXPECT_EQ(second->opened_path, first->opened_path);
    EXPECT_EQ(strict_json::to_json(*second).begin().key(), "skillCode");
}

// The declared template was never written. Init still succeeds and makes the folder, and the state
// then lists the file itself as missing.
TEST(PrivateConfigSetup, MissingTemplateLeavesTheRequiredFileMissing)
{
    TempHome home;
    ConfiguredSkill skill(home, "keys", keys_metadata());
    skill.write_form(KEYS_FORM);
    auto init = init_private_config(skill.entry, home.path());
    ASSERT_TRUE(init) << init.error().message();
    EXPECT_TRUE(init->initialized_files.empty());
    EXPECT_EQ(init->opened_path, "~/.lumendesk/skills/keys/.skilldata"); // the folder now exists
    EXPECT_EQ(init->private_config.status, "missing");
    EXPECT_EQ(init->private_config.summary, "缺少本地配置文件：config.json");
    EXPECT_EQ(init->private_config.missing_fields, std::vector<std::string> { "config.json" });
}

TEST(PrivateConfigSetup, StorageFolderFollowsTheDeclarationInsideTheSkill)
{
    TempHome home;
    struct Case {
        const char* storage_dir; // nullptr: not declared
        fs::path expected;       // relative to the skill folder
    };
    // The declared name is trimmed, a blank one counts as not declared, and "~" is not expanded:
    // the last case is a folder literally named "~" inside the skill folder.
    const std::vector<Case> cases = {
        { nullptr, ".skilldata" },
        { "  data/private  ", "data/private" },
        { "   ", ".skilldata" },
        { "~/cfg", "~/cfg" },
    };
    for (const auto& c : cases) {
        Json metadata = keys_metadata();
        // The null check comes first because a JSON string cannot be built from a null pointer.
        if (c.storage_dir)
            metadata["private-config-storage-dir"] = c.storage_dir;
        ConfiguredSkill skill(home, "keys", metadata);
        auto dir = private_config_dir(skill.entry, home.path());
        ASSERT_TRUE(dir) << dir.error().message();
        // Asked before init, so the path must be worked out from the declaration alone, whether or
        // not the folder exists.
        EXPECT_EQ(*dir, skill.dir / c.expected) << (c.storage_dir ? c.storage_dir : "none");
        auto init = init_private_config(skill.entry, home.path());
        ASSERT_TRUE(init);
        EXPECT_TRUE(fs::is_directory(skill.dir / c.expected));
    }
}

TEST(PrivateConfigSetup, NamesThatLeaveTheSkillFolderAreRefused)
{
    TempHome home;
    const fs::path outside = home.path() / "outside";
    fs::create_directories(outside);
    // A real file, so that the refusal of the absolute template name below cannot be put down to a
    // missing source.
    write_file(outside / "t.json", "{}");

    struct Case {
        const char* key;
        std::string value;
        std::string error;
    };
    // Three parent steps lead from the skill folder to the home, and four from the storage folder.
    // The third case therefore aims at outside/copied.json. Its template t.json does not exist in
    // the skill, yet the pair is refused rather than skipped: the target name is checked before
    // the template is looked for. The last case shows that the source side of a pair is checked as
    // well.
    const std::vector<Case> cases = {
        { "private-config-storage-dir", outside.native(),
          "Private config storage folder " + outside.native() + " must stay inside the skill folder: the path is not relative" },
        { "private-config-storage-dir", "../../..",
          "Private config storage folder ../../.. must stay inside the skill folder: the path leads outside the skill folder" },
        { "private-config-template-files", "a.json=a.tpl, ../../../../outside/copied.json=t.json",
          "Private config file ../../../../outside/copied.json must stay inside the storage folder: "
          "the path has a parent-folder component" },
        { "private-config-template-files", "b.json=" + (outside / "t.json").native(),
          "Private config file " + (outside / "t.json").native() + " must stay inside the skill folder: the path is not relative" },
    };
    for (const auto& c : cases) {
        Json metadata = keys_metadata();
        metadata[c.key] = c.value;
        ConfiguredSkill skill(home, "keys", metadata);
        write_file(skill.storage / "a.tpl", "{}");
        auto init = init_private_config(skill.entry, home.path());
        ASSERT_FALSE(init) << c.value;
        EXPECT_EQ(init.error().message(), c.error);
        EXPECT_FALSE(fs::exists(outside / "copied.json"));
    }
    // The pair before the refused one was copied and stays.
    EXPECT_TRUE(fs::exists(skill_paths(home.path()).skills_dir / "keys" / ".skilldata" / "a.json"));
    // A link inside the storage folder that leads out counts as leaving.
    Json metadata = keys_metadata();
    // The name is relative and has no parent component, so only following the link reveals where
    // it leads.
    metadata["private-config-template-files"] = "escape/x.json=a.tpl";
    ConfiguredSkill linked(home, "linked", metadata);
    // Written before the link is made, because this also brings the storage folder into being, and
    // the link needs its parent folder to exist.
    write_file(linked.storage / "a.tpl", "{}");
    fs::create_directory_symlink(outside, linked.storage / "escape");
    auto init = init_private_config(linked.entry, home.path());
    ASSERT_FALSE(init);
    EXPECT_EQ(init.error().message(),
              "Private config file escape/x.json must stay inside the skill folder: the path leads outside the skill folder through a link");
    EXPECT_FALSE(fs::exists(outside / "x.json"));
}

// Names that stay inside the skill folder but climb out of the storage
// folder are refused too, as template target and as form file, and nothing
// lands beside the storage folder.
TEST(PrivateConfigSetup, ParentComponentsNeverLeaveTheStorageFolder)
{
    TempHome home;
    const std::string refusal = " must stay inside the storage folder: the path has a parent-folder component";

    Json metadata = keys_metadata();
    // One step up from the storage folder is still inside the skill folder. A check against the
    // skill folder alone would let this through.
    metadata["private-config-template-files"] = "../escape.json=config.template.json";
    ConfiguredSkill templated(home, "templated", metadata);
    write_file(templated.storage / "config.template.json", "{}");
    auto init = init_private_config(templated.entry, home.path());
    ASSERT_FALSE(init);
    EXPECT_EQ(init.error().message(), "Private config file ../escape.json" + refusal);
    EXPECT_FALSE(fs::exists(templated.dir / "escape.json"));

    ConfiguredSkill formed(home, "formed", keys_metadata());
    // The first parent step only undoes sub and the second leaves the storage folder, so the name
    // stands for escape-form.json in the skill folder. It is refused for having such a component,
    // although it starts with an ordinary folder.
    formed.write_form(R"({"title":"T","files":[{"file":"sub/../../escape-form.json","label":"A"}]})");
    auto saved = save_private_config_form(formed.entry, home.path(), { { "sub/../../escape-form.json", "a", "1" } });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "Private config file sub/../../escape-form.json" + refusal);
    EXPECT_FALSE(fs::exists(formed.dir / "escape-form.json"));
    EXPECT_TRUE(fs::is_empty(formed.storage)) << "only the storage folder itself is made";

    // A required file named that way is never offered for opening.
    Json required = keys_metadata();
    required["private-config-required-files"] = "../escape.json";
    // Removes the template pair so that the climbing name is the only candidate left.
    required.erase("private-config-template-files");
    ConfiguredSkill opened(home, "opened", required);
    // The file exists, so its name is the only reason to pass over it. The storage folder is
    // returned instead.
    write_file(opened.dir / "escape.json", "{}");
    fs::create_directories(opened.storage);
    EXPECT_EQ(private_config_open_target(opened.dir, read_private_config_metadata(required)), opened.storage);
}

// Candidates are added one at a time to show the ranking: existing required files in their
// declared order, then template targets, then the storage folder, and nothing if that is absent
// too.
TEST(PrivateConfigSetup, OpenTargetIsTheFirstExistingContainedName)
{
    TempHome home;
    Json metadata = keys_metadata();
    metadata["private-config-required-files"] = "../../keys-outside.json, /etc/hostname, a.json, b.json";
    metadata["private-config-template-files"] = "c.json=c.tpl";
    ConfiguredSkill skill(home, "keys", metadata);
    // Two steps up from the storage folder is the folder that holds all skills, so this file is
    // exactly what the first required name points at. It exists and must still be passed over.
    write_file(skill.dir.parent_path() / "keys-outside.json", "{}");
    EXPECT_FALSE(private_config_open_target(skill.dir, read_private_config_metadata(metadata)));

    fs::create_directories(skill.storage);
    EXPECT_EQ(private_config_open_target(skill.dir, read_private_config_metadata(metadata)), skill.storage);
    // A template target counts even though its template c.tpl does not exist; what matters is that
    // the target does.
    write_file(skill.storage / "c.json", "{}");
    EXPECT_EQ(private_config_open_target(skill.dir, read_private_config_metadata(metadata)), skill.storage / "c.json");
    // A required file goes ahead of the template target c.json, and the absent a.json before it in
    // the list is simply skipped.
    write_file(skill.storage / "b.json", "{}");
    EXPECT_EQ(private_config_open_target(skill.dir, read_private_config_metadata(metadata)), skill.storage / "b.json");
    // Despite its name, the lookup gives the best open target, which here is a file and not a
    // folder.
    auto dir = private_config_dir(skill.entry, home.path());
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, skill.storage / "b.json");
}

TEST(PrivateConfigSetup, FailuresNameTheirPlace)
{
    TempHome home;
    ConfiguredSkill skill(home, "keys", keys_metadata());

    SkillRegistryEntry unresolved = skill.entry;
    // A relative install path has no base to start from, so init, status and folder lookup must
    // all fail rather than use the working directory.
    unresolved.install_path = "relative/keys";
    for (auto result : { init_private_config(unresolved, home.path()).has_value(),
                         private_config_status(unresolved, home.path()).has_value(),
                         private_config_dir(unresolved, home.path()).has_value() })
        EXPECT_FALSE(result);
    EXPECT_EQ(private_config_status(unresolved, home.path()).error().message(),
              "Unable to resolve install path for skill keys: relative/keys");

    // A plain file takes the folder's name, which makes creating the folder fail. It has to be
    // removed before the next part can put a real folder there.
    write_file(skill.storage, "a file where the folder belongs");
    auto blocked = init_private_config(skill.entry, home.path());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "Failed to create " + skill.storage.native() + ": Not a directory");

    fs::remove(skill.storage);
    fs::create_directories(skill.storage / "config.template.json"); // a folder cannot be copied as a file
    auto copy = init_private_config(skill.entry, home.path());
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().message(), "Failed to initialize " + (skill.storage / "config.json").native() + " from "
                                          + (skill.storage / "config.template.json").native() + ": Is a directory");
    // A failed copy must not leave an empty target behind, since a later init would take it for an
    // existing file and never replace it.
    EXPECT_FALSE(fs::exists(skill.storage / "config.json"));
}
