#pragma once

#include "facilities/facility.h"
#include "facilities/window_queries.h"

namespace lumendesk {

// The queries of the window and web-view facilities about window "main", and
// the two internal toggles. Shapes: sizes {width, height}, positions {x, y}
// (physical pixels), monitors {name, size, position, scaleFactor}; theme is
// "light", "dark" or null. get_all_windows → ["main"]; get_all_webviews →
// [{label: "main", windowLabel: "main"}]; webview_position is the web view's
// place inside the window ({x: 0, y: 0}), webview_size the window's inner
// size. cursor_position is not available on this platform. A `label`
// argument naming another window answers "window not found: <label>".
class WindowFacility final : public Facility {
public:
    explicit WindowFacility(WindowQueries* window);
    void call(FacilityCall call, Reply reply) override;

private:
    WindowQueries* m_window;
};

} // namespace lumendesk
