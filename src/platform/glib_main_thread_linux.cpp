/*
 * Hands a function to GLib's default main context as a heap object, which invoke_once runs a
 * single time and destroy_work frees when GLib is done with it.
 */
#include "platform/glib_main_thread.h"

#include <glib.h>

namespace lumendesk {

namespace {

gboolean invoke_once(gpointer data)
{
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void run_on_main_thread(std::function<void()> work)
{
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, invoke_once, new std::function<void()>(std::move(work)), destroy_work);
}

} // namespace lumendesk
