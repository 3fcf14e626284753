/*
 * Turns a memory policy into WebKit's memory pressure settings and reads the four values back
 * through WebKit's getters, so a value the engine refused shows up as a difference. The rows of
 * the table vary only the two thresholds.
 */
#include "platform/web_memory_gtk.h"

#include <gtest/gtest.h>

namespace lumendesk {
namespace {

struct Applied {
    unsigned limit_mb;
    double conservative;
    double strict;
    double poll_seconds;
};

Applied read_back(const WebMemoryPolicy& policy)
{
    // Keeps the settings alive while the raw pointer below is read; the returned struct holds
    // plain numbers.
    auto settings = make_memory_pressure_settings(policy);
    WebKitMemoryPressureSettings* made = settings.get();
    return { webkit_memory_pressure_settings_get_memory_limit(made), webkit_memory_pressure_settings_get_conservative_threshold(made),
        webkit_memory_pressure_settings_get_strict_threshold(made), webkit_memory_pressure_settings_get_poll_interval(made) };
}

TEST(WebMemory, TheEngineTakesEveryValueOfThePolicyWhicheverWayTheThresholdsMove)
{
    struct Case {
        const char* name;
        WebMemoryPolicy policy;
    };
    // The engine refuses a threshold that would pass the other one even for
    // a moment, so both directions are rows of their own.
    const Case cases[] = {
        { "both below the engine's", { 900, 0.1, 0.2, 4 } },
        { "both above the engine's", { 900, 0.6, 0.8, 4 } },
        { "around the engine's", { 900, 0.2, 0.9, 4 } },
        { "conservative above the engine's strict", { 900, 0.55, 0.7, 4 } },
        { "strict below the engine's conservative", { 900, 0.1, 0.3, 4 } },
    };
    // WebKit starts with 0.33 and 0.5. For 0.55 and 0.7 strict must be set first, as 0.55 would
    // pass 0.5; for 0.1 and 0.3 conservative must go first, as 0.3 would fall below 0.33.
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        const Applied applied = read_back(one.policy);
        EXPECT_EQ(applied.limit_mb, one.policy.limit_mb);
        EXPECT_DOUBLE_EQ(applied.conservative, one.policy.conservative);
        EXPECT_DOUBLE_EQ(applied.strict, one.policy.strict);
        EXPECT_DOUBLE_EQ(applied.poll_seconds, one.policy.poll_seconds);
    }
}

} // namespace
} // namespace lumendesk
