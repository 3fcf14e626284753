#pragma once

#include "host/web_view.h"

namespace lumendesk {

// The web process's memory policy. Left to itself the engine measures its
// process every 30 s against thresholds of a third and a half of the
// machine's memory (up to 3 GB), which this one page never reaches: its
// script heap grows by ~150 MB of garbage between full collections, and what
// closed pages and previews held stays. Over 50 rounds of use
// (bench/run-memory-rounds-bench) the process's anonymous memory climbed
// from ~450 MB to ~690 MB with the engine's values and stayed within
// ~380–610 MB with these. `limit_mb` only scales the two thresholds (the
// process is never killed): above 300 MB the engine drops the caches it
// rebuilds at once, above 450 MB also decoded images and compiled code, and
// it hastens a full collection. A fresh window holds 130–170 MB, so start-up
// and light use cross neither. A look every 2 s: memory grows by tens of
// megabytes a second while a task or a preview opens.
inline constexpr WebMemoryPolicy WEB_PROCESS_MEMORY {
    .limit_mb = 1000,
    .conservative = 0.3,
    .strict = 0.45,
    .poll_seconds = 2,
};

} // namespace lumendesk
