/*
 * Checks the text forms of fixed time points in UTC and local time, and the replaceable clock. The
 * time zone and the clock belong to the whole process, so the tests that change them put them
 * back.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace lumendesk;
using namespace std::chrono;

namespace {

TimePoint at(long long seconds, long long nanos)
{
    return TimePoint(duration_cast<system_clock::duration>(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

} // namespace

TEST(Clock, Rfc3339UsesShortestExactFractionAndPlusZeroOffset)
{
    struct Row { long long nanos; const char* expected; };
    // The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 123'456'700 is no
    // whole number of microseconds, so all nine appear.
    const Row rows[] = {
        { 0, "2026-12-15T19:21:00+00:00" },
        { 120'000'000, "2026-12-15T19:21:00.120+00:00" },
        { 123'456'000, "2026-12-15T19:21:00.123456+00:00" },
        { 123'456'700, "2026-12-15T19:21:00.123456700+00:00" },
        { 1, "2026-12-15T19:21:00.000000001+00:00" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(rfc3339_utc(at(1797362460, row.nanos)), row.expected) << row.nanos;
}

TEST(Clock, CompactFormsUseUtcOrLocalTimeAsNamed)
{
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    // POSIX counts offsets westward, so "-8" is eight hours ahead of UTC: 19:21 becomes 03:21 on
    // the next day.
    setenv("TZ", "CST-8", 1);
    tzset();
    auto time = at(1797362460, 7'000'000);
    EXPECT_EQ(compact_utc_millis(time), "20261215192100007");
    EXPECT_EQ(compact_utc(time), "20261215192100");
    EXPECT_EQ(compact_local_dash(time), "20261216-032100");
    EXPECT_EQ(compact_local_underscore(time), "20261216_032100");
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST(Clock, TestClockReplacesTheSystemClock)
{
    set_clock_for_testing([] { return at(0, 0); });
    EXPECT_EQ(rfc3339_utc(now()), "1970-01-01T00:00:00+00:00");
    reset_clock_for_testing();
    EXPECT_GT(now(), at(1'700'000'000, 0));
}
