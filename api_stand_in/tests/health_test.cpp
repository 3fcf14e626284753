/*
 * Checks the dependency report and the shutdown of a running server. The first test walks the list
 * from /health/dependencies and asks for install commands entry by entry. The second starts and
 * stops further servers on the fixture's home folder while the fixture's own server keeps running.
 */
#include "stand_in_fixture.h"

namespace lumendesk::api::testing {

namespace {

class HealthTest : public StandInTest {};

} // namespace

TEST_F(HealthTest, TheAgentRuntimeIsInstalledAndOptionalEntriesCarryInstallCommands)
{
    auto http = client();
    auto [status, health] = get_json(http, "/health/dependencies");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(health["claudeCode"], true);
    EXPECT_EQ(health["allRequiredInstalled"], true);
    ASSERT_TRUE(health["dependencies"].is_array());
    bool saw_runtime = false;
    for (const Json& dependency : health["dependencies"]) {
        if (dependency["id"] == "claude-code") {
            saw_runtime = true;
            EXPECT_EQ(dependency["required"], true);
            EXPECT_EQ(dependency["installed"], true);
            // The runtime is the one required entry and is done here; any other entry has to be
            // optional and must offer at least one install command.
            continue;
        }
        EXPECT_EQ(dependency["required"], false) << dependency.dump();
        auto [commands_status, commands] = get_json(http, "/health/dependencies/" + dependency["id"].get<std::string>() + "/install-commands");
        EXPECT_EQ(commands_status, 200) << dependency.dump();
        EXPECT_FALSE(commands["commands"].empty()) << dependency.dump();
    }
    EXPECT_TRUE(saw_runtime);

    auto [unknown_status, unknown] = get_json(http, "/health/dependencies/nothing/install-commands");
    EXPECT_EQ(unknown_status, 404);
    EXPECT_EQ(unknown["error"], "Unknown dependency: nothing");
}

TEST_F(HealthTest, AStopSignalTheMomentTheServerListensEndsIt)
{
    // The program stops its server as soon as it has read the "Listening"
    // line when it quits during start-up; the signal must never be lost.
    for (int round = 0; round < 40; ++round) {
        // start() returns as soon as it has read the listening line, so stop() sends SIGTERM at
        // the earliest moment.
        auto server = StandInProcess::start(home());
        ASSERT_TRUE(server);
        ASSERT_EQ(server->stop(), 0) << "round " << round;
    }
}

} // namespace lumendesk::api::testing
