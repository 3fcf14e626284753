#include "platform/path_opener.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

using lumendesk::open_path_with_system;
using lumendesk::testing::TempHome;

// Only the refusal is tried here: a real launch would open a window.
TEST(PathOpener, MissingPathIsRefusedWithTheReason)
{
    TempHome home;
    auto opened = open_path_with_system(home.path() / "missing" / ".skilldata");
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message().find("No such file or directory"), std::string::npos) << opened.error().message();
}
