// The program's extension of its web process (loaded by the engine from the
// folder the window names, see web_window_gtk.cpp): gives the C allocator's
// free pages back to the system after a task page closes, once the page's
// script heap has let go of what the task page left.
//
// The closed page's DOM (a long answer's typeset formulas, hundreds of
// messages) is freed only when a full collection finds its wrappers dead.
// The engine decides when to collect by what the script heap allocates,
// which stays small here (tens of MB) while the DOM and render objects it
// keeps alive weigh hundreds: full collections came rarely, so each task
// page opened added its garbage to the last one's and the process grew a few
// MB a round of use. A full collection when a task page has closed, before
// the trim, frees them while the process is idle on another page. The public
// JSGarbageCollect only hints that a graph was abandoned and changed
// nothing measurable; the engine's library exports the synchronous one.
//
// glibc keeps what the engine frees resident: freed large blocks inside the
// arenas' heaps, and the arenas of ended worker threads whole. malloc_trim
// returns the free pages of every arena (MADV_DONTNEED) without changing how
// later allocations are served. It walks each arena under that arena's lock,
// so it runs on a thread of its own rather than the page's, a second after
// the page settled elsewhere (WebTrimTrigger decides when).

#include "platform/web_trim_trigger.h"

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>
#include <malloc.h>

// JavaScriptCore exports a full collection of a context's heap, swept
// before it returns, but declares it in a private header the development
// package does not install. It is looked up when the extension loads, so a
// library without it leaves the public hint in its place instead of keeping
// the extension from loading.
using FullCollection = void (*)(JSContextRef);

namespace {

constexpr guint TRIM_DELAY_MS = 1000;

// The one thread that trims; a request while a trim runs waits its turn.
GThreadPool* trim_pool = nullptr;
FullCollection full_collection = JSGarbageCollect;

void trim(gpointer, gpointer)
{
    malloc_trim(0);
}

// What one page's navigations have armed.
struct PageTrim {
    WebKitWebPage* web_page = nullptr; // owns this (object data)
    lumendesk::WebTrimTrigger trigger;
    guint timer = 0;

    ~PageTrim() { disarm(); }

    void disarm()
    {
        if (timer)
            g_source_remove(timer);
        timer = 0;
    }
};

gboolean on_wait_over(gpointer data)
{
    auto* page = static_cast<PageTrim*>(data);
    page->timer = 0;
    page->trigger.fired();
    // On the page's thread, between its tasks: the heap is the page's.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef script = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page->web_page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (script)
        full_collection(script);
    // A pool takes no null task.
    g_thread_pool_push(trim_pool, GINT_TO_POINTER(1), nullptr);
    return G_SOURCE_REMOVE;
}

void on_uri_changed(WebKitWebPage* web_page, GParamSpec*, gpointer data)
{
    auto* page = static_cast<PageTrim*>(data);
    const char* uri = webkit_web_page_get_uri(web_page);
    switch (page->trigger.navigated(uri ? uri : "")) {
    case lumendesk::WebTrimTrigger::Step::Keep: break;
    case lumendesk::WebTrimTrigger::Step::Arm:
        page->disarm();
        page->timer = g_timeout_add(TRIM_DELAY_MS, on_wait_over, page);
        break;
    case lumendesk::WebTrimTrigger::Step::Disarm: page->disarm(); break;
    }
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* web_page, gpointer)
{
    auto* page = new PageTrim();
    page->web_page = web_page;
    g_object_set_data_full(G_OBJECT(web_page), "lumendesk-page-trim", page, [](gpointer data) { delete static_cast<PageTrim*>(data); });
    g_signal_connect(web_page, "notify::uri", G_CALLBACK(on_uri_changed), page);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    if (void* found = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"))
        full_collection = reinterpret_cast<FullCollection>(found);
    trim_pool = g_thread_pool_new(trim, nullptr, 1, TRUE, nullptr);
    if (!trim_pool)
        return;
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
