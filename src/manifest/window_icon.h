#pragma once

#include <string_view>

namespace lumendesk {

// The application icon compiled into the program (resources/icons/
// lumendesk.png): a PNG image of 256 × 256 pixels, 8-bit RGBA. The window
// and the tray show it.
std::string_view default_window_icon_png();

} // namespace lumendesk
