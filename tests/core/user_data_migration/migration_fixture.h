/*
 * Supplies fixed inputs for the migration tests: a constant time, the running kernel's release and
 * a time zone that is put back on destruction.
 */
#pragma once

#include "common/clock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <sys/utsname.h>

namespace lumendesk::testing {

// 2026-12-15T19:21:00.250Z.
inline TimePoint fixed_time(std::chrono::nanoseconds extra = std::chrono::milliseconds(250))
{
    // extra replaces the default 250 ms, so one second gives 19:21:01 with no fraction.
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(1797362460) + extra));
}

inline std::string kernel_release()
{
    // Zeroed first, so a failing uname gives an empty string.
    utsname names {};
    uname(&names);
    return names.release;
}

// Sets TZ for the life of the object (local-time names depend on it).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The value is copied because setenv may invalidate the pointer from getenv.
        if (const char* old = std::getenv("TZ"))
            m_saved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Holds no value if TZ was unset, which differs from TZ set to an empty string.
    std::optional<std::string> m_saved;
};

} // namespace lumendesk::testing
