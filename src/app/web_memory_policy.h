#pragma once

#include "host/web_view.h"

namespace lumendesk {

// The web process's memory policy, in one place to weigh against the
// frames. The engine measures its process against two thresholds of a
// limit (above the first it drops the caches it rebuilds at once, above the
// second also decoded images and compiled code, and hastens a full
// collection); `limit_mb` only scales them, the process is never killed.
// Tighter values (300 and 450 MB, a look every 2 s) kept 50 rounds of use
// flatter (bench/run-memory-rounds-bench), but a long answer sits above
// them: each look threw away what its scrolling needed, and in the same run
// (bench/first-paint) its longest scrolling frame rose from 86 to 391 ms and
// the page's thread was held 343 ms instead of 42. So the values are close
// to the engine's defaults: a third and a half of 3 GB, a look every 30 s.
inline constexpr WebMemoryPolicy WEB_PROCESS_MEMORY {
    .limit_mb = 3000,
    .conservative = 0.33,
    .strict = 0.5,
    .poll_seconds = 30,
};

} // namespace lumendesk
