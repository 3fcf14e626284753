#pragma once

#include "stand_in_process.h"

#include <gtest/gtest.h>

namespace lumendesk::api::testing {

// A running server with a fresh home folder for each test.
class StandInTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    void start(std::map<std::string, std::string> environment = {})
    {
        stop();
        m_server = StandInProcess::start(m_home.path(), std::move(environment));
        ASSERT_TRUE(m_server) << "lumendesk-api did not start";
    }

    const fs::path& home() const { return m_home.path(); }
    fs::path data() const { return m_home.path() / ".lumendesk"; }
    StandInProcess& server() { return *m_server; }
    httplib::Client client() { return m_server->client(); }

    // A clean stop also shows that the sanitizers found nothing in the server.
    void stop()
    {
        if (m_server) {
            EXPECT_EQ(m_server->stop(), 0) << "lumendesk-api did not exit cleanly";
        }
        m_server.reset();
    }

private:
    TempFolder m_home;
    std::unique_ptr<StandInProcess> m_server;
};

} // namespace lumendesk::api::testing
