#pragma once

#include <functional>

namespace lumendesk {

// Queues work on the default main context (the GTK main loop). Safe from any
// thread; work queued after the loop ended never runs.
void post_to_main_context(std::function<void()> work);

// True on the thread that initialised the toolkit.
bool is_toolkit_thread();
void mark_toolkit_thread();

} // namespace lumendesk
