/*
 * Checks how a form is built from a skill's definition file and how submitted values are saved.
 * The definition in the skill folder says which files and fields are shown, while the values come
 * from the storage folder, or from a template as long as the real file does not exist. A save
 * merges the values into the declared files one after another and then builds the form again, so
 * its answer can fail after files were already written. The tests compare error texts and the
 * exact bytes on disk.
 */
#include "skills_registry/private_config_form.h"

#include "skills_registry/private_config_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// Flattens the values in definition order, file by file, so one comparison covers both the values
// and their order.
std::vector<std::string> field_values(const SkillPrivateConfigForm& form)
{
    std::vector<std::string> values;
    for (const auto& file : form.files) {
        for (const auto& field : file.fields)
            values.push_back(field.value);
    }
    return values;
}

} // namespace

// Building a form is a pure read: without a storage folder the fields come back empty and the
// folder is still absent afterwards.
TEST(PrivateConfigForm, FormOfAFreshSkillShowsEmptyFieldsAndCreatesNothing)
{
    TempHome home;
    ConfiguredSkill skill(home, "keys", keys_metadata());
    skill.write_form(KEYS_FORM);
    auto form = build_private_config_form(skill.entry, home.path());
    ASSERT_TRUE(form) << form.error().message();
    EXPECT_FALSE(fs::exists(skill.storage));
    // The whole text is compared, which pins the order of the keys as well as the default
    // description for a definition that has none. The privateConfig part is taken from the form
    // itself, so only its position is tested here; its status and summary are checked below.
    EXPECT_EQ(strict_json::to_compact(*form),
              R"({"skillCode":"keys","title":"Keys","description":"这些字段仅保存在本机，不会被上传、不会主动被 AI 读取。",)"
              R"("storageDir":"~/.lumendesk/skills/keys/.skilldata","selectedFile":"config.json","files":[{"file":"config.json",)"
              R"("label":"Config","description":"Your keys","fields":[{"path":"api.key","label":"API key","value":"",)"
              R"("example":"sk-..."},{"path":"enabled","label":"Enabled","value":"","example":""}]}],"privateConfig":)"
              + strict_json::to_compact(form->private_config) + "}");
    EXPECT_EQ(form->private_config.status, "missing");
    EXPECT_EQ(form->private_config.summary, "缺少本地私有配置目录");
}

TEST(PrivateConfigForm, DescriptionAndValuesComeFromDefinitionFilesAndTemplates)
{
    TempHome home;
    Json metadata = keys_metadata();
    // Two templates for the same target: the first pair wins, which is why other.json must not
    // show up in the values.
    metadata["private-config-template-files"] = "config.json=shipped.json, config.json=other.json";
    ConfiguredSkill skill(home, "keys", metadata);
    skill.write_form(R"({"title":"T","description":" Keep  me ","files":[
        {"file":"config.json","label":"A","fields":[{"path":"api.key","label":"K"},{"path":"enabled","label":"E"}]},
        {"file":"second.json","label":"B","fields":[{"path":"n","label":"N"}]},
        {"file":"third.json","label":"C","fields":[{"path":"x","label":"X"}]}]})");
    write_file(skill.storage / "shipped.json", R"({"api":{"key":"from template"},"enabled":false})");
    write_file(skill.storage / "other.json", R"({"api":{"key":"never read"}})");
    // No template pair names second.json, so its value 3 can only come from the file with
    // .template added to the name.
    write_file(skill.storage / "second.json.template", R"({"n":3})");
    write_file(skill.storage / "third.json", R"({"x":{"deep":[1,null]}})");

    auto form = build_private_config_form(skill.entry, home.path());
    ASSERT_TRUE(form) << form.error().message();
    EXPECT_EQ(form->description, " Keep  me ");
    EXPECT_EQ(form->selected_file, "config.json");
    // Strings appear as they are and other values as compact JSON: false becomes "false", 3
    // becomes "3", and the object keeps its null.
    EXPECT_EQ(field_values(*form), (std::vector<std::string> { "from template", "false", "3", R"({"deep":[1,null]})" }));

    // An existing file that cannot be parsed fails the whole form instead of showing blank fields.
    // Only the start of the message is compared, since the parser's own text follows.
    write_file(skill.storage / "third.json", "{ broken");
    auto broken = build_private_config_form(skill.entry, home.path());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message().rfind("Failed to parse " + (skill.storage / "third.json").native() + ": ", 0), 0u)
        << broken.error().message();
}

TEST(PrivateConfigForm, SaveWritesSortedPrettyJsonPrivatelyAndAnswersTheNewForm)
{
    TempHome home;
    ConfiguredSkill skill(home, "keys", keys_metadata());
    skill.write_form(KEYS_FORM);
    // As config.json does not exist yet, the save starts from this template. Its members zeta and
    // api.old must survive next to the new values.
    write_file(skill.storage / "config.template.json", R"({"zeta":1,"api":{"old":"kept"}})");

    // Covers the conversion of texts: surrounding spaces are kept, "TRUE" becomes true and "42" a
    // number. The later of two values for one path wins, so 42 replaces 007. The field limits.max
    // is not in the form but its file is, so it is written; undeclared.json is not a declared
    // file, so its value is dropped.
    auto saved = save_private_config_form(skill.entry, home.path(),
                                          { { "config.json", "api.key", "  sk-密钥  " },
                                            { "config.json", "enabled", "TRUE" },
                                            { "config.json", "limits.max", "007" },
                                            { "config.json", "limits.max", "42" },
                                            { "undeclared.json", "x", "1" } });
    ASSERT_TRUE(saved) << saved.error().message();
    const fs::path file = skill.storage / "config.json";
    EXPECT_EQ(read_file(file), "{\n"
                               "  \"api\": {\n"
                               "    \"key\": \"  sk-密钥  \",\n"
                               "    \"old\": \"kept\"\n"
                               "  },\n"
                               "  \"enabled\": true,\n"
                               "  \"limits\": {\n"
                               "    \"max\": 42\n"
                               "  },\n"
                               "  \"zeta\": 1\n"
                               "}\n");
    // The file is readable and writable by its owner only, and the folder can be entered by its
    // owner only, because these files hold keys.
    EXPECT_EQ(permission_bits(file), 0600u);
    EXPECT_EQ(permission_bits(skill.storage), 0700u);
    EXPECT_FALSE(fs::exists(skill.storage / "undeclared.json"));
    EXPECT_FALSE(fs::exists(skill.storage / "config.json.tmp"));
    // Two values, not three: the form lists declared fields only, so limits.max is in the file but
    // not here.
    EXPECT_EQ(field_values(*saved), (std::vector<std::string> { "  sk-密钥  ", "true" }));
    EXPECT_EQ(saved->private_config.status, "ready");

    // A top level that is not an object gives way to the saved values.
    write_file(file, "[1,2]");
    auto replaced = save_private_config_form(skill.entry, home.path(), { { "config.json", "api.key", "k" } });
    ASSERT_TRUE(replaced);
    // Neither zeta nor old comes back: the file exists, so the template is not used even though
    // the file's content was discarded.
    EXPECT_EQ(read_file(file), "{\n  \"api\": {\n    \"key\": \"k\"\n  }\n}\n");
}

// With no values there is nothing to merge, so config.json is not created and the state stays
// "missing".
TEST(PrivateConfigForm, SaveWithoutValuesOnlyCreatesTheStorageFolder)
{
    TempHome home;
    ConfiguredSkill skill(home, "keys", keys_metadata());
    skill.write_form(KEYS_FORM);
    auto saved = save_private_config_form(skill.entry, home.path(), {});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_TRUE(fs::is_directory(skill.storage));
    EXPECT_TRUE(fs::is_empty(skill.storage));
    EXPECT_EQ(saved->private_config.status, "missing");
}

TEST(PrivateConfigForm, SaveFailuresStopBeforeOrAtTheFailingFile)
{
    TempHome home;
    const fs::path outside = home.path() / "outside.json";
    struct Case {
        const char* name;
        std::string file; // the definition's second file
        std::string error;
    };
    const fs::path storage = skill_paths(home.path()).skills_dir / "keys" / ".skilldata";
    // From the storage folder, four parent steps pass keys, skills and .lumendesk and arrive at
    // the home, so the second case aims at the same outside.json as the absolute name. One check
    // on that file therefore covers both.
    const std::vector<Case> cases = {
        { "folder inside the storage folder missing", "sub/config.json",
          "Failed to write " + (storage / "sub" / "config.json").native() + ": No such file or directory" },
        { "parent component", "../../../../outside.json",
          "Private config file ../../../../outside.json must stay inside the storage folder: the path has a parent-folder component" },
        { "absolute name", outside.native(),
          "Private config file " + outside.native() + " must stay inside the storage folder: the path is not relative" },
    };
    for (const auto& c : cases) {
        ConfiguredSkill skill(home, "keys", keys_metadata());
        // Each round uses the same skill folder. Without this, a config.json from the round before
        // could satisfy the check that the first file was written.
        fs::remove_all(skill.storage);
        // Dumping the name as JSON adds the quotes and any escapes it needs inside the definition
        // text.
        skill.write_form(R"({"title":"T","files":[{"file":"config.json","label":"A"},{"file":)" + Json(c.file).dump()
                         + R"(,"label":"B"}]})");
        auto saved = save_private_config_form(skill.entry, home.path(), { { "config.json", "a", "1" }, { c.file, "b", "2" } });
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().message(), c.error) << c.name;
        EXPECT_EQ(read_file(skill.storage / "config.json"), "{\n  \"a\": 1\n}\n") << c.name; // written before, kept
        EXPECT_FALSE(fs::exists(outside)) << c.name;
    }

    // Values written, but another declared file spoils the rebuilt form.
    ConfiguredSkill skill(home, "keys", keys_metadata());
    skill.write_form(R"({"title":"T","files":[{"file":"config.json","label":"A"},{"file":"bad.json","label":"B"}]})");
    // No value is sent for this file, so the save leaves it alone and it only fails when the form
    // is built again. The value 3 is on disk by then and is not rolled back.
    write_file(skill.storage / "bad.json", "not json");
    auto rebuilt = save_private_config_form(skill.entry, home.path(), { { "config.json", "a", "3" } });
    ASSERT_FALSE(rebuilt);
    EXPECT_EQ(rebuilt.error().message().rfind("Failed to parse " + (skill.storage / "bad.json").native(), 0), 0u);
    EXPECT_EQ(read_file(skill.storage / "config.json"), "{\n  \"a\": 3\n}\n");
}

TEST(PrivateConfigForm, UndeclaredOrBrokenDefinitionsAreRefused)
{
    TempHome home;
    ConfiguredSkill plain(home, "plain", { { "name", "plain" } });
    // Building and saving are refused with the same text, and the save is refused before it makes
    // a storage folder.
    for (auto result : { build_private_config_form(plain.entry, home.path()), save_private_config_form(plain.entry, home.path(), {}) }) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "Skill plain does not require private config");
    }
    EXPECT_FALSE(fs::exists(plain.storage));

    ConfiguredSkill keys(home, "keys", keys_metadata());
    // The definition is read before the storage folder is made, so a skill without one is left
    // untouched by a failed save.
    auto missing = save_private_config_form(keys.entry, home.path(), { { "config.json", "a", "1" } });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message().rfind("Failed to read " + (keys.dir / "private-config.form.json").native() + ": ", 0), 0u);
    EXPECT_FALSE(fs::exists(keys.storage));
    keys.write_form(R"({"title":"T","files":[]})");
    auto empty = build_private_config_form(keys.entry, home.path());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), (keys.dir / "private-config.form.json").native() + " does not declare any config files");
}
