#include "platform/web_memory_gtk.h"

#include <filesystem>
#include <system_error>

namespace lumendesk {

MemoryPressureSettingsPtr make_memory_pressure_settings(const WebMemoryPolicy& policy)
{
    MemoryPressureSettingsPtr settings(webkit_memory_pressure_settings_new());
    WebKitMemoryPressureSettings* made = settings.get();
    if (policy.limit_mb)
        webkit_memory_pressure_settings_set_memory_limit(made, policy.limit_mb);
    // Each threshold is refused (the old one stays) unless the conservative
    // one stays below the strict one at every step, so the one that moves
    // away from the other goes first.
    const bool lower_first = policy.conservative > 0 && policy.conservative < webkit_memory_pressure_settings_get_conservative_threshold(made);
    auto set_conservative = [&] {
        if (policy.conservative > 0)
            webkit_memory_pressure_settings_set_conservative_threshold(made, policy.conservative);
    };
    auto set_strict = [&] {
        if (policy.strict > 0)
            webkit_memory_pressure_settings_set_strict_threshold(made, policy.strict);
    };
    if (lower_first) {
        set_conservative();
        set_strict();
    } else {
        set_strict();
        set_conservative();
    }
    if (policy.poll_seconds > 0)
        webkit_memory_pressure_settings_set_poll_interval(made, policy.poll_seconds);
    return settings;
}

// Without a render node the engine's GL is Mesa's software rasterizer, and
// each of the engine's GPU painting workers keeps a GL context of its own
// whose textures and caches sit in ordinary memory and grow with every page
// drawn (some 100 MB between two workers after a few dozen task pages, with
// the main thread's uploads on top). There the CPU workers paint the tiles
// instead, which also scroll long conversations at more frames a second on
// that GL. The web process reads the variable when it starts; a value the
// user set stands.
void paint_tiles_on_cpu_without_gpu()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator entry("/dev/dri", ec), end; !ec && entry != end; entry.increment(ec)) {
        if (entry->path().filename().string().starts_with("renderD"))
            return;
    }
    g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
}

} // namespace lumendesk
