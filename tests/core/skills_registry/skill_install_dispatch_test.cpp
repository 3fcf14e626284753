/*
 * Sends JSON calls through the dispatcher to check that the install and uninstall commands are
 * registered, name the argument they reject and hand valid arguments on to their bodies.
 */
#include "dispatch/dispatcher.h"
#include "dispatch/skill_install_registration.h"

#include "support/dispatch_call.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumendesk;
using namespace lumendesk::testing;

TEST(SkillInstallDispatch, BodiesAreRegisteredWithTheirArguments)
{
    TempHome home;
    FakeApp app;
    // Work runs inline on the calling thread, so its outcome is ready when the dispatch returns.
    CommandDispatcher dispatcher { app, [](std::function<void()> work) { work(); } };
    register_skill_install_commands(dispatcher);

    EXPECT_EQ(call(dispatcher, "uninstall_installed_skill", R"({"skillCode":"absent"})"), "error: Skill absent is not installed");
    EXPECT_EQ(call(dispatcher, "install_skill_import", R"({"importToken":"x"})").rfind(
                  "error: invalid args `replaceExisting` for command `install_skill_import`", 0),
              0u);
    // With valid arguments the call reaches the staging step, whose error shows that the body ran.
    EXPECT_EQ(call(dispatcher, "install_skill_import", R"({"importToken":"skill-import-1","replaceExisting":false})")
                  .rfind("error: Failed to read staged import source: ", 0),
              0u);
    EXPECT_EQ(call(dispatcher, "install_remote_skill", R"({"packageUrl":"x","expectedVersion":5})").rfind(
                  "error: invalid args `expectedVersion` for command `install_remote_skill`", 0),
              0u);
    // A null expectedVersion is accepted, unlike the number 5 above.
    EXPECT_EQ(call(dispatcher, "install_remote_skill", R"({"packageUrl":" \t","expectedVersion":null})"),
              "error: Package URL is required");
}
