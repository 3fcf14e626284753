/*
 * Exercises the commands behind the private configuration page, which take a skill code and answer
 * with JSON or an error text. The fixture lays out one configured skill in a temporary home, each
 * test writes the registry in which the commands look the code up, and the commands then work on
 * that skill's storage folder. State lives on disk between calls, so a status read after an init
 * or a save reflects what that call wrote. Opening goes through a callback, which lets a recorder
 * take the place of the desktop.
 */
#include "skills_registry/private_config_commands.h"

#include "skills_registry/private_config_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// Records what it was asked to open and answers as told.
struct RecordingOpener {
    // The returned callback keeps a pointer to this recorder, so the recorder must outlive it.
    // Changing refusal later also changes how a callback handed out earlier answers.
    SystemOpener slot()
    {
        return [this](const fs::path& path) -> VoidResult {
            // Recorded before the answer is chosen, so a refused path is in the list too.
            opened.push_back(path);
            if (refusal.empty())
                return {};
            return Error(refusal);
        };
    }
    std::vector<fs::path> opened;
    std::string refusal;
};

class PrivateConfigCommands : public ::testing::Test {
protected:
    PrivateConfigCommands()
        : paths(skill_paths(home.path())), keys(home, "keys", keys_metadata())
    {
        keys.write_form(KEYS_FORM);
        // Valid JSON with a blank key: a config.json copied from it exists but still fails the
        // form's required API key, which gives "invalid" rather than "missing".
        write_file(keys.storage / "config.template.json", R"({"api":{"key":""}})");
    }

    void register_entries(std::vector<SkillRegistryEntry> entries) { write_registry(paths, std::move(entries)); }

    // Declared first because members are built in declaration order, and both paths and keys are
    // computed from home.
    TempHome home;
    SkillPaths paths;
    ConfiguredSkill keys;
};

} // namespace

TEST_F(PrivateConfigCommands, LookupIsExactAndTakesTheFirstEntryOfACode)
{
    ConfiguredSkill other(home, "elsewhere", keys_metadata());
    // Keeps the code "keys" and differs only in its install path, so the storageDir in the answer
    // tells which of the two entries was taken.
    SkillRegistryEntry duplicate = keys.entry;
    duplicate.install_path = "~/.lumendesk/skills/elsewhere";
    SkillRegistryEntry inactive = registry_entry("sleeper", "inactive");
    register_entries({ keys.entry, duplicate, inactive });
    // Gets a folder on disk but no registry entry, so the lookup below must fail for it: the
    // registry decides what is installed, not the folders.
    ConfiguredSkill unlisted(home, "unlisted", keys_metadata());

    auto first = get_installed_skill_private_config_status("keys");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ((*first)["storageDir"], "~/.lumendesk/skills/keys/.skilldata");
    for (const char* code : { "Keys", "keys ", "unlisted", "" }) {
        auto missing = get_installed_skill_private_config_status(code);
        ASSERT_FALSE(missing) << code;
        EXPECT_EQ(missing.error().message(), "Skill not found: " + std::string(code));
    }
    auto sleeping = get_installed_skill_private_config_status("sleeper");
    ASSERT_TRUE(sleeping) << sleeping.error().message();
    EXPECT_EQ((*sleeping)["status"], "not_required");

    // The template is in place, so an init that got past the lookup would create config.json. Its
    // absence afterwards shows that the registry is read before anything is written.
    fs::remove(paths.registry_file);
    auto no_registry = init_installed_skill_private_config("keys");
    ASSERT_FALSE(no_registry);
    EXPECT_EQ(no_registry.error().message(), "Failed to read registry " + paths.registry_file.native() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(keys.storage / "config.json"));
}

TEST_F(PrivateConfigCommands, PageRoundTurnsTheStateFromMissingToReady)
{
    register_entries({ keys.entry });
    auto status = get_installed_skill_private_config_status("keys");
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["status"], "missing");
    // Collected by iteration because the order of the keys is part of what is checked.
    std::vector<std::string> keys_in_order;
    for (auto it = status->begin(); it != status->end(); ++it)
        keys_in_order.push_back(it.key());
    EXPECT_EQ(keys_in_order, (std::vector<std::string> { "required", "status", "summary", "missingFields", "invalidFields",
                                                         "entryType", "storageDir", "lastCheckedAt" }));

    auto init = init_installed_skill_private_config("keys");
    ASSERT_TRUE(init) << init.error().message();
    EXPECT_EQ((*init)["initializedFiles"], OrderedJson::array({ "~/.lumendesk/skills/keys/.skilldata/config.json" }));
    EXPECT_EQ((*init)["privateConfig"]["status"], "invalid");

    auto form = get_installed_skill_private_config_form("keys");
    ASSERT_TRUE(form) << form.error().message();
    EXPECT_EQ((*form)["files"][0]["fields"][0]["value"], "");

    // Both element forms the page's values may take.
    Json values = Json::parse(R"([{"file":"config.json","path":"api.key","value":"sk-1","extra":0},
                                  ["config.json","enabled","yes"]])");
    auto saved = save_installed_skill_private_config_form("keys", values);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ((*saved)["privateConfig"]["status"], "ready");
    EXPECT_EQ((*saved)["files"][0]["fields"][0]["value"], "sk-1");
    // The text "yes" stays a string, and the unknown member extra leaves no trace in the file.
    EXPECT_EQ(read_file(keys.storage / "config.json"), "{\n  \"api\": {\n    \"key\": \"sk-1\"\n  },\n  \"enabled\": \"yes\"\n}\n");

    // Column 34 is the closing brace of the only object, the point at which the value turns out to
    // be absent.
    auto broken = save_installed_skill_private_config_form("keys", Json::parse(R"([{"file":"config.json","path":"a"}])"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "missing field `value` at line 1 column 34");
}

TEST_F(PrivateConfigCommands, OpenHandsOnlyFoldersAndJsonFilesToTheOpener)
{
    Json metadata = keys_metadata();
    // The script comes first, so it would be the one to open if the kind of file did not matter.
    metadata["private-config-required-files"] = "run.sh, config.json";
    // The temporary ConfiguredSkill is gone after this line, but the folder it made stays on disk;
    // only the entry is needed for the registry.
    SkillRegistryEntry scripted = ConfiguredSkill(home, "scripted", metadata).entry;
    register_entries({ keys.entry, scripted });
    RecordingOpener opener;

    // Nothing there yet: the storage folder is asked for, and its refusal
    // reaches the page; nothing is created.
    opener.refusal = "No such file or directory";
    auto missing = open_installed_skill_private_config("keys", opener.slot());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to open " + keys.storage.native() + ": No such file or directory");
    EXPECT_EQ(opener.opened, std::vector<fs::path> { keys.storage });
    EXPECT_FALSE(fs::exists(keys.storage / "config.json"));

    opener.refusal.clear();
    write_file(keys.storage / "config.json", "{}");
    auto file = open_installed_skill_private_config("keys", opener.slot());
    ASSERT_TRUE(file);
    // The answer is the absolute path handed to the opener, not the "~" form used for storageDir.
    EXPECT_EQ(*file, OrderedJson((keys.storage / "config.json").native()));

    // A script the package placed first in line is never handed on: its
    // folder is opened instead. So is a JSON-named link to something else.
    const fs::path scripted_storage = skill_paths(home.path()).skills_dir / "scripted" / ".skilldata";
    write_file(scripted_storage / "run.sh", "#!/bin/sh\n");
    auto script = open_installed_skill_private_config("scripted", opener.slot());
    ASSERT_TRUE(script);
    EXPECT_EQ(*script, OrderedJson(scripted_storage.native()));
    // With run.sh gone, config.json is the next name in line. It ends in .json, but the link
    // behind it points at a launcher, so the folder is opened again.
    fs::remove(scripted_storage / "run.sh");
    write_file(scripted_storage / "launcher.desktop", "[Desktop Entry]\n");
    fs::create_symlink(scripted_storage / "launcher.desktop", scripted_storage / "config.json");
    auto link = open_installed_skill_private_config("scripted", opener.slot());
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, OrderedJson(scripted_storage.native()));
    EXPECT_EQ(opener.opened.back(), scripted_storage);
}
