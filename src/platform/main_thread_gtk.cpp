/*
 * Brings functions onto GLib's main context and remembers which thread is the toolkit's. Both ways
 * in put the function on the heap and give GLib two callbacks: run_once calls it behind an
 * exception barrier, and delete_work frees it afterwards.
 */
#include "platform/main_thread_gtk.h"

#include "logging/log.h"

#include <glib.h>

#include <atomic>
#include <exception>
#include <thread>

namespace lumendesk {

namespace {

// Holds the id of no thread until mark_toolkit_thread() runs, so is_toolkit_thread() answers false
// everywhere before that.
std::atomic<std::thread::id> s_toolkit_thread;

void log_escaped(std::string_view what)
{
    write_log_event(LogLevel::Error, "MainThread", "main_thread.work_failed",
        std::string("Work on the main thread ended with an exception: ") + std::string(what));
}

// Work posted here reports its own failures; whatever still escapes it is
// logged, as nothing may unwind through the main loop.
gboolean run_once(gpointer data)
{
    auto* work = static_cast<std::function<void()>*>(data);
    try {
        (*work)();
    } catch (const std::exception& exception) {
        log_escaped(exception.what());
    } catch (...) {
        log_escaped("not a standard exception");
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
    // Default instead of idle priority: posted functions take turns with sources such as input
    // events and need not wait until the loop has nothing else to do.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), delete_work);
}

void run_on_main_thread(std::function<void()> work)
{
    // The work may run to its end inside this call, so the caller must not hold a lock that the
    // work takes.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), delete_work);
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
