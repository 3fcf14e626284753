/*
 * Complete hex escapes become bytes, even beyond ASCII; broken or cut-off ones stay as written.
 */
#include "common/percent_decode.h"

#include <gtest/gtest.h>

using namespace lumendesk;

TEST(PercentDecode, LeavesBrokenEscapesAlone)
{
    EXPECT_EQ(percent_decode("%41%62c"), "Abc");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%e7%9f%a5"), "\xE7\x9F\xA5");
}
