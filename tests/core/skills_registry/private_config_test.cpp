/*
 * Follows a skill's private configuration from its front matter to a final status. The first tests
 * read metadata into a spec and load the form, a JSON file naming config files and their fields.
 * Later ones resolve the install folder and run validate_private_config on a skill folder,
 * comparing the status, summary and name lists it returns. Tests that need files build them in a
 * TempHome, and some change that folder between calls, so their steps depend on the order.
 */
#include "skills_registry/form_definition.h"
#include "skills_registry/private_config_evaluation.h"
#include "skills_registry/private_config_metadata.h"

#include "skills_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// The spec as one line, to compare table rows at a glance.
std::string describe(const SkillPrivateConfigSpec& spec)
{
    std::string text = spec.required ? "required" : "not required";
    // A set value prints even when it is an empty string, as "form=", so a row can tell a blank
    // key that was dropped from one that was kept.
    auto optional = [&](const char* name, const std::optional<std::string>& value) {
        if (value)
            text += std::string(" ") + name + "=" + *value;
    };
    optional("form", spec.form_path);
    optional("storage", spec.storage_dir);
    optional("entry", spec.entry_type);
    for (const auto& file : spec.required_files)
        text += " file=" + file;
    for (const auto& pair : spec.template_files)
        text += " template=" + pair.target + "<" + pair.template_file;
    return text;
}

// With the optional members unset, validation falls back to .skilldata for storage,
// private-config.form.json for the form and "form" as the entry type.
SkillPrivateConfigSpec required_spec()
{
    SkillPrivateConfigSpec spec;
    spec.required = true;
    return spec;
}

// Missing names come before invalid ones, each group in the order the state holds them, so a
// comparison also pins that order.
std::string state_line(const SkillPrivateConfigState& state)
{
    std::string text = state.status + " | " + state.summary.value_or("");
    for (const auto& name : state.missing_fields)
        text += " | missing " + name;
    for (const auto& name : state.invalid_fields)
        text += " | invalid " + name;
    return text;
}

const std::string TOKEN_FORM = R"({"title":"T","files":[{"file":"token.json","label":"Token file","required":true,
  "fields":[{"path":"auth.token","label":"Token","required":true}]}]})";

} // namespace

// A yes in either private-config-required or has-private-config is enough: "no" with "true" still
// gives required. The value must be a string; "yes", "true" and "1" count here, while "on", "y",
// "enabled" and the JSON boolean true do not. Without a yes the other keys are dropped, so storage
// "data" vanishes from that row. Blank or non-string values count as unset.
TEST(PrivateConfigSpec, FrontMatterKeysGiveTheSpec)
{
    struct Row { Json metadata; std::string spec; };
    // Lists split at commas, items are trimmed and empty ones dropped, but order and duplicates
    // stay. A template item splits at its first "=" and needs text on both sides, so "plain", "=x"
    // and "y=" vanish and "d=e=f" becomes target d with file e=f.
    const Row rows[] = {
        { { { "private-config-required", "  YES " }, { "private-config-storage-dir", " data " } }, "required storage=data" },
        { { { "private-config-required", "no" }, { "has-private-config", "true" }, { "private-config-entry-type", "api" } },
          "required entry=api" },
        { { { "private-config-required", "on" }, { "has-private-config", "y" } }, "not required" },
        { { { "has-private-config", "enabled" }, { "private-config-storage-dir", "data" } }, "not required" },
        { { { "private-config-required", true } }, "not required" },
        { Json::array({ "private-config-required" }), "not required" },
        { { { "private-config-required", "1" }, { "private-config-form-path", "  " }, { "private-config-entry-type", 3 } },
          "required" },
        { { { "private-config-required", "1" }, { "private-config-required-files", "a.json,, b.json ,a.json" } },
          "required file=a.json file=b.json file=a.json" },
        { { { "private-config-required", "1" },
            { "private-config-template-files", " c.json = c.tpl ,plain,=x,y=,d=e=f" } },
          "required template=c.json<c.tpl template=d<e=f" },
        { { { "private-config-required", "1" }, { "private-config-required-files", false } }, "required" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(describe(read_private_config_metadata(row.metadata)), row.spec) << row.metadata.dump();
}

// A form may be an object or an array with its members in order, and so may its files and fields:
// ["x","X"] is a field with path x and label X. Unknown keys such as "extra" are ignored, while
// title and files must be there. Error columns count from 1 and mark where reading stopped: the
// second "title" ends at column 20.
TEST(PrivateConfigSpec, FormDefinitionReadsWithDefaultsOrFails)
{
    // For a loaded form, result packs title|description|file,label,description,required,field
    // count, taken from the first file.
    struct Row { std::string text; std::string result; };
    const Row rows[] = {
        { R"({"title":"T","files":[{"file":"a.json","label":"A"}]})", "T||a.json,A,,0,0" },
        { R"({"title":"T","description":"D","files":[{"file":"a.json","label":"A","required":true,
             "fields":[{"path":"x","label":"X","expectedValue":null},{"path":"y","label":"Y","expectedValue":1}]}]})",
          "T|D|a.json,A,,1,2" },
        { R"(["T","D",[["a.json","A"]]])", "T|D|a.json,A,,0,0" },
        { R"({"title":"T","files":[{"file":"a.json","label":"A","fields":[["x","X"]]}],"extra":{"any":[1]}})", "T||a.json,A,,0,1" },
        { R"(["T","D"])", "parse: invalid length 2, expected struct FormDefinition with 3 elements at line 1 column 9" },
        { R"(["T","D",[],1])", "parse: trailing characters at line 1 column 13" },
        { R"({"title":"T"})", "parse: missing field `files` at line 1 column 13" },
        { R"({"files":[]})", "parse: missing field `title` at line 1 column 12" },
        { R"({"title":"T","files":[{"file":"a","label":null}]})", "parse: invalid type: null, expected a string at line 1 column 46" },
        { R"({"title":"T","title":"U","files":[]})", "parse: duplicate field `title` at line 1 column 20" },
        { R"({"title":"T","files":[]})", "empty" },
    };
    TempHome home;
    fs::path skill = home.path() / "skill";
    fs::path form_file = skill / "private-config.form.json";
    for (const auto& row : rows) {
        write_file(form_file, row.text);
        auto form = load_form_definition(skill, required_spec());
        std::string result;
        if (form) {
            // An empty file list comes back as an error, so a loaded form has a first file.
            const auto& file = form->files.at(0);
            result = form->title + "|" + form->description + "|" + file.file + "," + file.label + "," + file.description + ","
                + std::to_string(file.required) + "," + std::to_string(file.fields.size());
            // An explicit null reads as no expectation, so a form cannot demand that a value be
            // null.
            if (file.fields.size() == 2) {
                EXPECT_FALSE(file.fields[0].expected_value) << "null means no expected value";
                EXPECT_EQ(file.fields[1].expected_value, Json(1));
            }
        } else if (form.error().message() == form_file.string() + " does not declare any config files") {
            result = "empty";
        } else {
            // The temporary path differs between runs, so it is checked as a prefix and cut off
            // before the rest is compared with the table.
            std::string prefix = "Failed to parse " + form_file.string() + ": ";
            EXPECT_EQ(form.error().message().rfind(prefix, 0), 0u) << form.error().message();
            result = "parse: " + form.error().message().substr(prefix.size());
        }
        EXPECT_EQ(result, row.result) << row.text;
    }

    auto spec = required_spec();
    // A form path in the spec is relative to the skill folder and replaces the default name; the
    // default file left by the loop is not used instead. The system's reason after the prefix
    // varies by platform, so it is not compared.
    spec.form_path = "forms/custom.json";
    auto missing = load_form_definition(skill, spec);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message().rfind("Failed to read " + (skill / "forms/custom.json").string() + ": ", 0), 0u);
}

// Names come from the metadata list plus the form files marked required, so optional.json stays
// out. c.json, listed twice, and b.json, found in both sources, appear once. Byte order puts "Z"
// (0x5A) ahead of "b" (0x62).
TEST(PrivateConfigSpec, RequiredFilesJoinMetadataAndFormOnceEachInByteOrder)
{
    std::vector<FormDefinitionFile> form_files(3);
    form_files[0].file = "b.json";
    form_files[0].required = true;
    form_files[1].file = "optional.json";
    form_files[2].file = "Z.json";
    form_files[2].required = true;
    EXPECT_EQ(required_config_files({ "c.json", "b.json", "c.json" }, form_files),
              (std::vector<std::string> { "Z.json", "b.json", "c.json" }));
}

// A leading "~/" is replaced by the given home, and an absolute path is taken as it stands. A bare
// "~", a "~" followed by a backslash and a relative path give an error, not a guess based on the
// working directory.
TEST(PrivateConfigEvaluation, InstallPathResolvesOnlyFromHomeOrAnAbsolutePath)
{
    const fs::path home = "/home/ann";
    struct Row { std::string install_path; std::optional<fs::path> folder; };
    const Row rows[] = {
        { "~/.lumendesk/skills/a", home / ".lumendesk/skills/a" },
        { "/opt/skills/nowhere", fs::path("/opt/skills/nowhere") },
        { "~\\skills\\a", std::nullopt },
        { "skills/a", std::nullopt },
        { "~", std::nullopt },
    };
    for (const auto& row : rows) {
        auto entry = registry_entry("a");
        entry.install_path = row.install_path;
        auto folder = skill_install_dir(entry, home);
        if (row.folder) {
            ASSERT_TRUE(folder) << row.install_path;
            EXPECT_EQ(*folder, *row.folder);
        } else {
            ASSERT_FALSE(folder) << row.install_path;
            EXPECT_EQ(folder.error().message(), "Unable to resolve install path for skill a: " + row.install_path);
        }
    }
}

// One skill folder is built up step by step, and the calls show which stage stops it: storage
// folder, form, presence of files, then their contents. The steps cannot be reordered, since later
// ones rely on what earlier ones left on disk.
TEST(PrivateConfigEvaluation, StagesDecideInOrder)
{
    TempHome home;
    fs::path skill = home.path() / "skill";
    fs::create_directories(skill);
    auto spec = required_spec();
    spec.required_files = { "token.json", "Keys.json" };

    // Neither the storage folder nor the form exists yet, and the storage folder is what gets
    // reported. The missing names come from the metadata list, sorted so that "K" precedes "t".
    auto no_storage = validate_private_config(skill, spec, home.path());
    EXPECT_EQ(state_line(no_storage), "missing | 缺少本地私有配置目录 | missing Keys.json | missing token.json");
    EXPECT_TRUE(no_storage.required);
    EXPECT_EQ(no_storage.entry_type, "form");
    EXPECT_EQ(no_storage.storage_dir, "~/skill/.skilldata");
    EXPECT_TRUE(no_storage.last_checked_at);

    // Both required files are still absent, yet the unreadable form is reported first and makes
    // the state invalid, not missing.
    fs::create_directories(skill / ".skilldata");
    auto no_form = validate_private_config(skill, spec, home.path());
    EXPECT_EQ(no_form.status, "invalid");
    EXPECT_EQ(no_form.invalid_fields, std::vector<std::string> { "private-config.form.json" });
    EXPECT_EQ(no_form.summary->rfind("配置表单元数据异常：Failed to read " + (skill / "private-config.form.json").string() + ": ", 0), 0u);

    // Metadata and form now both demand token.json, but it is listed once.
    write_file(skill / "private-config.form.json", TOKEN_FORM);
    auto missing_files = validate_private_config(skill, spec, home.path());
    EXPECT_EQ(state_line(missing_files), "missing | 缺少本地配置文件：Keys.json、token.json | missing Keys.json | missing token.json");

    // The form has no entry for Keys.json, so its presence is enough; its text stays non-JSON
    // right up to the final ready state.
    write_file(skill / ".skilldata" / "Keys.json", "never read: not JSON");
    write_file(skill / ".skilldata" / "token.json", R"({"auth":{"token":"  "}})");
    auto blank = validate_private_config(skill, spec, home.path());
    EXPECT_EQ(state_line(blank), "invalid | 本地配置不完整或格式错误：Token | invalid Token");

    // A UTF-8 byte order mark is not skipped: the parser stops on it at column 1. The entry then
    // carries the file name and parse error instead of a field label.
    write_file(skill / ".skilldata" / "token.json", "\xEF\xBB\xBF{\"auth\":{\"token\":\"t\"}}");
    auto bom = validate_private_config(skill, spec, home.path());
    EXPECT_EQ(state_line(bom), "invalid | 本地配置不完整或格式错误：token.json JSON 格式错误: expected value at line 1 column 1"
                               " | invalid token.json JSON 格式错误: expected value at line 1 column 1");

    // The byte 0xFF cannot occur in UTF-8, so this counts as a failure to read, worded differently
    // from a JSON error.
    write_file(skill / ".skilldata" / "token.json", "{\"auth\":{\"token\":\"\xFF\"}}");
    auto not_utf8 = validate_private_config(skill, spec, home.path());
    EXPECT_EQ(not_utf8.invalid_fields, std::vector<std::string> { "token.json 读取失败: file is not valid UTF-8" });

    write_file(skill / ".skilldata" / "token.json", R"({"auth":{"token":"t"}})");
    auto ready = validate_private_config(skill, spec, home.path());
    EXPECT_EQ(state_line(ready), "ready | 本地配置已通过校验");
}

// A required field fails when its value is absent, null, blank text, or an empty array or object;
// false and 0 pass. An expected value is checked even on an optional field, so {} fails against 1.
// The comparison is strict: 1.0 is not 1 and array order counts, though object key order does not.
// Paths step through objects but not arrays, "a." ends in an empty key, and the last of two equal
// keys wins.
TEST(PrivateConfigEvaluation, FieldChecks)
{
    struct Row { std::string config; std::string field; bool passes; };
    const Row rows[] = {
        { R"({"v":false})", R"({"path":"v","label":"L","required":true})", true },
        { R"({"v":0})", R"({"path":"v","label":"L","required":true})", true },
        { R"({"v":"x"})", R"({"path":"v","label":"L","required":true})", true },
        { R"({"v":"\u3000 "})", R"({"path":"v","label":"L","required":true})", false },
        { R"({"v":null})", R"({"path":"v","label":"L","required":true})", false },
        { R"({"v":[]})", R"({"path":"v","label":"L","required":true})", false },
        { R"({"v":{}})", R"({"path":"v","label":"L","required":true})", false },
        { R"({})", R"({"path":"v","label":"L","required":true})", false },
        { R"({})", R"({"path":"v","label":"L"})", true },
        { R"({})", R"({"path":"v","label":"L","expectedValue":1})", false },
        { R"({"v":1})", R"({"path":"v","label":"L","expectedValue":1})", true },
        { R"({"v":1.0})", R"({"path":"v","label":"L","expectedValue":1})", false },
        { R"({"v":-1})", R"({"path":"v","label":"L","expectedValue":-1})", true },
        { R"({"v":"Abc"})", R"({"path":"v","label":"L","expectedValue":"abc"})", false },
        { R"({"v":{"b":[1,"x"],"a":true}})", R"({"path":"v","label":"L","expectedValue":{"a":true,"b":[1,"x"]}})", true },
        { R"({"v":[1,2]})", R"({"path":"v","label":"L","expectedValue":[2,1]})", false },
        { R"({"a":[{"b":1}]})", R"({"path":"a.b","label":"L","required":true})", false },
        { R"({"a":"b"})", R"({"path":"a.b","label":"L","required":true})", false },
        { R"({"a":{"":1}})", R"({"path":"a.","label":"L","required":true})", true },
        { R"({"v":"old","v":"new"})", R"({"path":"v","label":"L","expectedValue":"new"})", true },
    };
    TempHome home;
    fs::path skill = home.path() / "skill";
    for (const auto& row : rows) {
        // The row's field is spliced in as the form's sole field, so the status depends on that
        // field alone.
        write_file(skill / "private-config.form.json",
                   R"({"title":"T","files":[{"file":"c.json","label":"C","required":true,"fields":[)" + row.field + "]}]}");
        write_file(skill / ".skilldata" / "c.json", row.config);
        auto state = validate_private_config(skill, required_spec(), home.path());
        EXPECT_EQ(state.status, row.passes ? "ready" : "invalid") << row.config << " " << row.field;
    }

    // An optional file that is not there is skipped with its fields; labels
    // of failing fields repeat as often as they fail.
    write_file(skill / "private-config.form.json", R"({"title":"T","files":[
        {"file":"absent.json","label":"A","fields":[{"path":"x","label":"X","required":true}]},
        {"file":"c.json","label":"C","fields":[{"path":"x","label":"Same","required":true},{"path":"y","label":"Same","required":true}]}]})");
    // c.json still holds the last row's text, which has "v" but neither x nor y, so both fields
    // fail.
    auto twice = validate_private_config(skill, required_spec(), home.path());
    EXPECT_EQ(twice.invalid_fields, (std::vector<std::string> { "Same", "Same" }));
}

// Declared paths are held to the skill folder, whether they come from the front matter or the
// form, and a breach is reported with the path as written. The absolute storage path and the link
// lead to a folder with a valid token, so accepting either would end in ready.
TEST(PrivateConfigEvaluation, PathsLeavingTheSkillFolderAreInvalidAndNothingThereIsRead)
{
    TempHome home;
    fs::path skill = home.path() / ".lumendesk" / "skills" / "leaky";
    // Outside the skill: a configuration that would pass if it were read.
    fs::path ssh = home.path() / ".ssh";
    write_file(ssh / "private-config.form.json", TOKEN_FORM);
    write_file(ssh / "token.json", R"({"auth":{"token":"secret"}})");
    write_file(skill / "private-config.form.json", TOKEN_FORM);
    fs::create_directories(skill / ".skilldata");

    // declare changes one member of a fresh spec, so entry, the front matter key and the declared
    // value, is the single fault expected.
    struct Row { const char* what; std::function<void(SkillPrivateConfigSpec&)> declare; std::string entry; };
    const Row rows[] = {
        { "storage folder climbing out", [](auto& spec) { spec.storage_dir = "../../.ssh"; },
          "private-config-storage-dir: ../../.ssh" },
        { "absolute storage folder", [&](auto& spec) { spec.storage_dir = ssh.string(); },
          "private-config-storage-dir: " + ssh.string() },
        { "absolute form path", [&](auto& spec) { spec.form_path = (ssh / "private-config.form.json").string(); },
          "private-config-form-path: " + (ssh / "private-config.form.json").string() },
        { "required file climbing out", [](auto& spec) { spec.required_files = { "../../../.ssh/token.json" }; },
          "private-config-required-files: ../../../.ssh/token.json" },
        { "template file climbing out", [](auto& spec) { spec.template_files = { { "token.json", "../../../.ssh/token.json" } }; },
          "private-config-template-files: ../../../.ssh/token.json" },
    };
    for (const auto& row : rows) {
        auto spec = required_spec();
        row.declare(spec);
        auto state = validate_private_config(skill, spec, home.path());
        EXPECT_EQ(state.status, "invalid") << row.what;
        EXPECT_EQ(state.invalid_fields, std::vector<std::string> { row.entry }) << row.what;
        EXPECT_EQ(state.summary, "私有配置路径必须是 Skill 目录内的相对路径：" + row.entry) << row.what;
        // The token.json that the form requires is not in .skilldata either, but the bad path is
        // reported in place of missing files.
        EXPECT_TRUE(state.missing_fields.empty()) << row.what;
    }

    // A file name in the form, and a storage folder that is a link leading out.
    write_file(skill / "private-config.form.json",
               R"({"title":"T","files":[{"file":"../../../.ssh/token.json","label":"K","required":true}]})");
    // A bad name from the form is reported under the form's file name, as no front matter key
    // declared it.
    auto form_file = validate_private_config(skill, required_spec(), home.path());
    EXPECT_EQ(form_file.invalid_fields, std::vector<std::string> { "private-config.form.json: ../../../.ssh/token.json" });

    // The valid form goes back first, so the link is the one thing wrong. The name ".skilldata"
    // climbs nowhere by itself, so the check has to look at where the link leads and not just at
    // the text.
    write_file(skill / "private-config.form.json", TOKEN_FORM);
    // fs::remove can delete this folder because it is empty, and the name must be free before the
    // link is made.
    fs::remove(skill / ".skilldata");
    fs::create_directory_symlink(ssh, skill / ".skilldata");
    auto linked = validate_private_config(skill, required_spec(), home.path());
    EXPECT_EQ(linked.invalid_fields, std::vector<std::string> { "private-config-storage-dir: .skilldata" });

    // Inside after normalising is fine.
    fs::remove(skill / ".skilldata");
    write_file(skill / "data" / "token.json", R"({"auth":{"token":"t"}})");
    auto spec = required_spec();
    // This contains ".." but reduces to "data", so a rule refusing any ".." would wrongly turn it
    // away.
    spec.storage_dir = "./data/../data";
    EXPECT_EQ(validate_private_config(skill, spec, home.path()).status, "ready");
}

// The entry's raw metadata decides first: when it asks for no configuration, the install path is
// not needed and may be unresolvable. The state is stored in the entry itself, and on failure the
// entry is left without one.
TEST(PrivateConfigEvaluation, RegistryEntryGetsItsStateOrTheInstallPathError)
{
    TempHome home;
    auto plain = registry_entry("plain");
    plain.install_path = "relative/plain";
    ASSERT_TRUE(registry_private_config_state(plain, home.path()));
    ASSERT_TRUE(plain.private_config);
    EXPECT_EQ(state_line(*plain.private_config), "not_required | 该 Skill 无需私有配置");
    EXPECT_FALSE(plain.private_config->required);
    EXPECT_FALSE(plain.private_config->storage_dir);

    auto configured = registry_entry("configured");
    configured.install_path = "relative/configured";
    configured.metadata_raw = Json { { "has-private-config", "yes" } };
    auto failed = registry_private_config_state(configured, home.path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Unable to resolve install path for skill configured: relative/configured");
    EXPECT_FALSE(configured.private_config);
}
