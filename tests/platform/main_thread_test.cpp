#include "platform/main_thread_gtk.h"

#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace lumendesk {
namespace {

using ::testing::HasSubstr;

// Work that throws must neither end the program nor keep later work from
// running, for work posted to a later turn and for work run at once.
TEST(MainThreadWork, WhatThrowsIsLoggedAndLaterWorkStillRuns)
{
    testing::TempHome home;
    std::vector<std::string> ran;
    post_to_main_context([] { throw std::runtime_error("posted work failed"); });
    post_to_main_context([&] { ran.push_back("posted"); });
    // On the thread of the default main context the work runs at once.
    run_on_main_thread([] { throw 7; });
    run_on_main_thread([&] { ran.push_back("at once"); });
    EXPECT_EQ(ran, std::vector<std::string> { "at once" });
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(ran, (std::vector<std::string> { "at once", "posted" }));

    const std::string errors = testing::read_file(home.data() / "logs" / "error.log");
    EXPECT_THAT(errors, HasSubstr("Work on the main thread ended with an exception: posted work failed"));
    EXPECT_THAT(errors, HasSubstr("Work on the main thread ended with an exception: not a standard exception"));
}

} // namespace
} // namespace lumendesk
