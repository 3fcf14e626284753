#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace lumendesk {

using TimePoint = std::chrono::system_clock::time_point;

// The current time. Tests replace the source with set_clock_for_testing so
// time-stamped names and records are reproducible.
TimePoint now();
void set_clock_for_testing(std::function<TimePoint()> source);
void reset_clock_for_testing();
// now() as milliseconds since the Unix epoch.
long long now_unix_ms();

// RFC 3339 in UTC with the offset "+00:00" and the shortest exact fraction of
// 0, 3, 6 or 9 digits: 2026-12-15T19:21:00.123+00:00.
std::string rfc3339_utc(TimePoint time);
// %Y%m%d%H%M%S%3f in UTC: 20261215192100123.
std::string compact_utc_millis(TimePoint time);
// %Y%m%d%H%M%S in UTC: 20261215192100.
std::string compact_utc(TimePoint time);
// %Y%m%d-%H%M%S in local time.
std::string compact_local_dash(TimePoint time);
// %Y%m%d_%H%M%S in local time.
std::string compact_local_underscore(TimePoint time);
// Formats with a strftime pattern in UTC or local time.
std::string format_utc(TimePoint time, const char* pattern);
std::string format_local(TimePoint time, const char* pattern);

} // namespace lumendesk
