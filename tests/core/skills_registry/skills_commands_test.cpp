/*
 * Exercises the commands for listing skills and switching them on or off, first by direct calls
 * and then through the dispatcher with JSON payloads. The listing prepares the built-in skills on
 * first use, and a switch moves the skill's folder between "skills" and "inactive-skills" and
 * answers the updated entry. The tests therefore list or seed before they switch.
 */
#include "skills_registry/skills_commands.h"

#include "dispatch/dispatcher.h"
#include "dispatch/installed_skills_registration.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_fixture.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

TEST(SkillsCommands, ListingAnswersTheBuiltinsAndTheStatusCommandSwitchesOneOffAndOn)
{
    TempHome home;
    auto app = app_with_resources(shipped_resources());

    auto text = list_installed_skills_command(app);
    ASSERT_TRUE(text) << text.error().message();
    // Parsed with key order kept, because the check for "id" as first key depends on it; sorted by
    // name, "code" would come before "id".
    const OrderedJson listed = OrderedJson::parse(*text);
    ASSERT_TRUE(listed.is_array());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["code"], "skill-creator");
    EXPECT_EQ(listed[1]["code"], "skill-validator");
    EXPECT_EQ(listed[0].begin().key(), "id");
    EXPECT_EQ(listed[0]["privateConfig"]["status"], "not_required");

    auto off = set_installed_skill_status_command(app, "skill-validator", "inactive");
    ASSERT_TRUE(off) << off.error().message();
    EXPECT_EQ((*off)["status"], "inactive");
    EXPECT_EQ((*off)["installPath"], "~/.lumendesk/inactive-skills/skill-validator");
    // The move is checked on disk as well, since the answer alone would not show that the folder
    // followed the status.
    EXPECT_TRUE(fs::exists(home.data() / "inactive-skills" / "skill-validator" / "SKILL.md"));

    auto on = set_installed_skill_status_command(app, "skill-validator", "active");
    ASSERT_TRUE(on) << on.error().message();
    EXPECT_EQ((*on)["status"], "active");
    EXPECT_TRUE(fs::exists(home.data() / "skills" / "skill-validator" / "SKILL.md"));

    // Status names are case sensitive: "active" was accepted just above.
    auto refused = set_installed_skill_status_command(app, "skill-validator", "ACTIVE");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Unsupported skill status: ACTIVE");
}

TEST(SkillsCommands, TheSwitchedEntryCarriesTheStateOfItsPrivateConfiguration)
{
    TempHome home;
    auto app = app_with_resources(shipped_resources());
    SkillPaths paths = skill_paths(home.path());
    // Seeding comes first, so that the later removal of the registry is met by a rebuild that also
    // picks up the "keys" folder.
    ASSERT_TRUE(ensure_skill_runtime(app));
    // The folder name "keys" is the code used below, not the title "Keys". The required token.json
    // is never written, so the configuration stays "missing".
    write_file(paths.skills_dir / "keys" / "SKILL.md",
               skill_md("Keys", { "private-config-required: true", "private-config-required-files: token.json" }));
    // With the seed state in place, a missing registry is rebuilt from the folders.
    fs::remove(paths.registry_file);
    auto listed = list_installed_skills_command(app);
    ASSERT_TRUE(listed) << listed.error().message();

    // The page replaces its entry with the answer; it must still see the
    // skill as waiting for configuration, in either position of the switch.
    for (std::string_view next : { "inactive", "active" }) {
        // The rebuild found the skill in the active folder, so "inactive" comes first and both
        // rounds make a real move.
        auto switched = set_installed_skill_status_command(app, "keys", next);
        ASSERT_TRUE(switched) << switched.error().message();
        EXPECT_EQ((*switched)["status"], next);
        EXPECT_EQ((*switched)["privateConfig"]["required"], true) << next;
        EXPECT_EQ((*switched)["privateConfig"]["status"], "missing") << next;
    }
}

TEST(SkillsCommands, RegisteredBodiesReadTheirArgumentsFromThePayload)
{
    TempHome home;
    FakeApp app;
    // Runs the work at once on the calling thread, so the answer is already there when dispatch
    // returns.
    CommandDispatcher dispatcher(app, [](std::function<void()> work) { work(); });
    register_installed_skills_commands(dispatcher);
    // Each call gets its own Answers, so only() sees the replies of that one command. A failure
    // comes back as text starting with "error: ".
    auto call = [&](std::string_view name, Json payload) {
        Answers answers;
        EXPECT_EQ(dispatcher.dispatch(name, payload, { "main", "lumendesk://localhost/" }, answers.reply()), DispatchOutcome::Handled);
        return answers.only();
    };

    // An unknown key in the payload does no harm.
    std::string listed = call("list_installed_skills", Json { { "ignored", 1 } });
    ASSERT_EQ(listed.front(), '[') << listed;
    EXPECT_EQ(call("set_installed_skill_status", Json { { "skillCode", "nobody" }, { "nextStatus", "active" } }),
              "error: Skill not found in registry: nobody");
    // The missing argument is reported before the skill is looked up, although "nobody" is not in
    // the registry either.
    EXPECT_EQ(call("set_installed_skill_status", Json { { "skillCode", "nobody" } }),
              "error: invalid args `nextStatus` for command `set_installed_skill_status`: "
              "command set_installed_skill_status missing required key nextStatus");
}
