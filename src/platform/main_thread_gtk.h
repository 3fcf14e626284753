#pragma once

#include <functional>

namespace lumendesk {

// Both queue work for the thread that owns GLib's default main context (the
// GTK main loop) and are safe from any thread. Work that throws is logged and
// the loop goes on; work queued after the loop ended never runs.

// Always at a later turn of the loop, even when called on the main thread.
void post_to_main_context(std::function<void()> work);

// At once when called on the main thread, else at the loop's next turn.
void run_on_main_thread(std::function<void()> work);

// True on the thread that initialised the toolkit.
bool is_toolkit_thread();
void mark_toolkit_thread();

} // namespace lumendesk
