/*
 * Starts a server without the fixture, on a temporary home folder, and asks it once for its
 * dependencies.
 */
#include "stand_in_process.h"

#include <gtest/gtest.h>

using namespace lumendesk::api::testing;

TEST(StandIn, Starts)
{
    TempFolder home;
    auto server = StandInProcess::start(home.path());
    ASSERT_TRUE(server);
    auto client = server->client();
    auto [status, body] = get_json(client, "/health/dependencies");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body["claudeCode"], true);
}
