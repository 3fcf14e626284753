/*
 * Calls the registry maintenance commands by name through the dispatcher and checks their text
 * answers. Registration must come first, and an empty temporary home keeps the expected results
 * empty. One call carries an argument of the wrong type, to show that the error names both
 * argument and command.
 */
#include "dispatch/dispatcher.h"
#include "dispatch/registry_maintenance_registration.h"

#include "support/dispatch_call.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumendesk;
using namespace lumendesk::testing;

TEST(RegistryMaintenanceDispatch, BodiesAreRegisteredWithTheirArguments)
{
    TempHome home;
    FakeApp app;
    // Runs the work on the spot, on the calling thread, so no test step has to wait for a
    // background thread.
    CommandDispatcher dispatcher { app, [](std::function<void()> work) { work(); } };
    register_registry_maintenance_commands(dispatcher);

    EXPECT_EQ(call(dispatcher, "refresh_installed_skills_registry", R"({"defaultSourceTypeForNew":5})").rfind(
                  "error: invalid args `defaultSourceTypeForNew` for command `refresh_installed_skills_registry`", 0),
              0u);
    // Null is no source type: nothing is validated, so no validator is needed.
    EXPECT_EQ(call(dispatcher, "refresh_installed_skills_registry", R"({"defaultSourceTypeForNew":null})"), "[]");
    std::string report = call(dispatcher, "inspect_installed_skills_consistency", "{}");
    // The check time comes from the running clock, so the text is compared in two parts, before
    // and after it.
    EXPECT_EQ(report.rfind(R"({"checkedAt":)", 0), 0u) << report;
    EXPECT_NE(report.find(R"("isConsistent":true,"canRepair":true,"scannedSkillCount":0,"registrySkillCount":0,"issues":[]})"),
              std::string::npos)
        << report;
    std::string repaired = call(dispatcher, "repair_installed_skills_registry", "{}");
    EXPECT_NE(repaired.find(R"("issuesBeforeRepair":[],"skills":[]})"), std::string::npos) << repaired;
}
