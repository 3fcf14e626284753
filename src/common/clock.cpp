/*
 * Gives the current time from one replaceable source and turns time points into text. now() reads
 * the system clock unless a source is set, and a mutex guards that shared source. The formatters
 * split a time into whole seconds and nanoseconds, let strftime write the seconds and append a
 * fraction themselves where one is wanted.
 */
#include "common/clock.h"

#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace lumendesk {

namespace {

std::mutex s_clock_mutex;
std::function<TimePoint()> s_clock_source;

std::string format_tm(const std::tm& parts, const char* pattern)
{
    // strftime answers 0 when the result does not fit, so a pattern that expands beyond this
    // buffer gives an empty string.
    char buffer[128];
    size_t length = std::strftime(buffer, sizeof buffer, pattern, &parts);
    return std::string(buffer, length);
}

// Whole seconds since the epoch and the nanoseconds within that second,
// correct for times before 1970 too.
std::pair<std::time_t, long long> split_seconds(TimePoint time)
{
    auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    long long seconds = since_epoch / 1'000'000'000;
    long long nanos = since_epoch % 1'000'000'000;
    // Division rounds toward zero, so -1 ns gives second 0 and rest -1, corrected here to second
    // -1 and 999999999 ns.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        seconds -= 1;
    }
    return { static_cast<std::time_t>(seconds), nanos };
}

} // namespace

TimePoint now()
{
    // The source runs with this lock held and the mutex is not recursive, so a source must not
    // call now() or replace itself.
    std::lock_guard lock(s_clock_mutex);
    if (s_clock_source)
        return s_clock_source();
    return std::chrono::system_clock::now();
}

void set_clock_for_testing(std::function<TimePoint()> source)
{
    std::lock_guard lock(s_clock_mutex);
    s_clock_source = std::move(source);
}

void reset_clock_for_testing()
{
    set_clock_for_testing(nullptr);
}

std::string format_utc(TimePoint time, const char* pattern)
{
    auto [seconds, nanos] = split_seconds(time);
    (void)nanos;
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    return format_tm(parts, pattern);
}

std::string format_local(TimePoint time, const char* pattern)
{
    auto [seconds, nanos] = split_seconds(time);
    (void)nanos;
    std::tm parts {};
    localtime_r(&seconds, &parts);
    return format_tm(parts, pattern);
}

std::string rfc3339_utc(TimePoint time)
{
    auto [seconds, nanos] = split_seconds(time);
    std::string text = format_utc(time, "%Y-%m-%dT%H:%M:%S");
    // The coarsest unit that loses nothing is taken: 120000000 ns gives .120, while 1500 ns gives
    // .000001500.
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0)
            text += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0)
            text += fmt::format(".{:06}", nanos / 1'000);
        else
            text += fmt::format(".{:09}", nanos);
    }
    (void)seconds;
    return text + "+00:00";
}

std::string compact_utc_millis(TimePoint time)
{
    auto [seconds, nanos] = split_seconds(time);
    (void)seconds;
    // Cut, not rounded: 999999999 ns gives 999, so nothing carries into the seconds.
    return format_utc(time, "%Y%m%d%H%M%S") + fmt::format("{:03}", nanos / 1'000'000);
}

std::string compact_utc(TimePoint time)
{
    return format_utc(time, "%Y%m%d%H%M%S");
}

std::string compact_local_dash(TimePoint time)
{
    return format_local(time, "%Y%m%d-%H%M%S");
}

std::string compact_local_underscore(TimePoint time)
{
    return format_local(time, "%Y%m%d_%H%M%S");
}

long long now_unix_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

} // namespace lumendesk
