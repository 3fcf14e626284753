#pragma once

#include <functional>

namespace lumendesk {

// Runs the function on the thread that owns GLib's default main context (the
// GTK main thread): at once when called there, else at the loop's next turn.
void run_on_main_thread(std::function<void()> work);

} // namespace lumendesk
