#include "platform/web_memory_gtk.h"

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

} // namespace lumendesk
