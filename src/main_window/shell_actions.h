#pragma once

#include <functional>

namespace lumendesk {

// What the window, tray and dialog handlers may do to the application.
struct ShellActions {
    // Restores, shows and focuses the window "main"; never fails.
    std::function<void()> show_main_window;
    // Ends the program with the code after the exit handling; any thread.
    std::function<void(int code)> request_exit;
};

} // namespace lumendesk
