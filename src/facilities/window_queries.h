#pragma once

#include "common/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumendesk {

struct PhysicalSize {
    int width = 0;
    int height = 0;
};

struct PhysicalPosition {
    int x = 0;
    int y = 0;
};

struct MonitorInfo {
    std::string name;
    PhysicalSize size;
    PhysicalPosition position;
    double scale_factor = 1.0;
};

// What the page may ask about the main window. Sizes and positions in
// physical pixels.
struct WindowState {
    std::string title;
    PhysicalSize inner_size;
    PhysicalSize outer_size;
    PhysicalPosition inner_position;
    PhysicalPosition outer_position;
    double scale_factor = 1.0;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool focused = false;
    bool visible = false;
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool always_on_top = false;
    bool enabled = true;
    std::optional<std::string> theme; // "light" or "dark" when known
    std::vector<MonitorInfo> monitors;
    std::optional<size_t> current_monitor;
    std::optional<size_t> primary_monitor;
};

// The desktop host's window, for the window and web-view queries and the two
// internal toggles. Calls return at once; callbacks run on the main thread.
class WindowQueries {
public:
    virtual ~WindowQueries() = default;
    virtual void state(std::function<void(Result<WindowState>)> done) = 0;
    virtual void toggle_maximize(std::function<void(VoidResult)> done) = 0;
    virtual void toggle_devtools(std::function<void(VoidResult)> done) = 0;
};

} // namespace lumendesk
