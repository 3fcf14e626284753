#pragma once

#include "host/web_view.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace lumendesk {

struct MemoryPressureSettingsFree {
    void operator()(WebKitMemoryPressureSettings* settings) const { webkit_memory_pressure_settings_free(settings); }
};
using MemoryPressureSettingsPtr = std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree>;

// The engine's memory-pressure settings for the web processes of a context
// made with them; a field left at zero keeps the engine's own value.
MemoryPressureSettingsPtr make_memory_pressure_settings(const WebMemoryPolicy& policy);

// On a machine without a GPU render node, makes the web processes paint their
// tiles with the CPU. Changes the environment: call it before any other
// thread starts.
void paint_tiles_on_cpu_without_gpu();

} // namespace lumendesk
