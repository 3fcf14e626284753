#pragma once

#include "common/result.h"

#include <functional>
#include <string_view>

namespace lumendesk {

class Window;

// What the rest of the shell may ask of the running application.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Ends the event loop; the process then runs the exit event and ends with
    // `code`. Safe from any thread.
    virtual void request_exit(int code) = 0;

    // Runs `work` on the main thread (the only thread that touches windows and
    // web views). Safe from any thread; fails only when the event loop no
    // longer takes work.
    virtual VoidResult run_on_main_thread(std::function<void()> work) = 0;

    // The window with this label, or nullptr. Main thread only.
    virtual Window* window(std::string_view label) = 0;
};

} // namespace lumendesk
