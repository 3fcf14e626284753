#include "platform/main_thread_gtk.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace lumendesk {

namespace {

std::atomic<std::thread::id> s_toolkit_thread;

gboolean run_once(gpointer data)
{
    auto* work = static_cast<std::function<void()>*>(data);
    try {
        (*work)();
    } catch (...) {
        // Work posted here reports its own failures; nothing may unwind
        // through the main loop.
    }
    return G_SOURCE_REMOVE;
}

void delete_work(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void post_to_main_context(std::function<void()> work)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), delete_work);
}

bool is_toolkit_thread()
{
    return s_toolkit_thread.load() == std::this_thread::get_id();
}

void mark_toolkit_thread()
{
    s_toolkit_thread.store(std::this_thread::get_id());
}

} // namespace lumendesk
