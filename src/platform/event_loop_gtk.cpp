/*
 * Runs GTK's main loop on the thread that creates it and feeds other work into it. The ready
 * callback, posted work and exit requests, including those from SIGINT and SIGTERM, go through
 * post_to_main_context, so they run one after another on the loop's thread, and the exit code and
 * running flag need no lock.
 */
#include "platform/event_loop.h"

#include "platform/main_thread_gtk.h"
#include "platform/web_memory_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <atomic>
#include <csignal>
#include <optional>

namespace lumendesk {

namespace {

constexpr int SIGNAL_EXIT_CODE = 0;

class EventLoopGtk final : public EventLoop {
public:
    EventLoopGtk()
    {
        mark_toolkit_thread();
        // GLib dispatches these callbacks from the main context, not from inside the signal
        // handler, so on_signal may allocate memory and queue work.
        g_unix_signal_add(SIGINT, on_signal, this);
        g_unix_signal_add(SIGTERM, on_signal, this);
    }

    int run(std::function<void()> on_ready) override
    {
        // Queued before gtk_main() so that it runs as a turn of the started loop.
        post_to_main_context(std::move(on_ready));
        m_running = true;
        gtk_main();
        m_running = false;
        m_ended = true;
        return m_exit_code.value_or(0);
    }

    VoidResult post(std::function<void()> work) override
    {
        if (m_ended)
            return Error("the event loop is no longer running");
        post_to_main_context(std::move(work));
        return {};
    }

    void request_exit(int code) override
    {
        // Queued directly instead of through post(), which refuses work once m_ended is set. The
        // first code wins: after request_exit(3), the 0 of a later SIGTERM is dropped.
        post_to_main_context([this, code] {
            if (m_exit_code)
                return;
            m_exit_code = code;
            if (m_running)
                gtk_main_quit();
        });
    }

    void deliver_pending(std::chrono::milliseconds budget) override
    {
        bool expired = false;
        // The timeout writes to a local variable, so this method may return only after it has
        // fired; the loop below waits for exactly that. The timeout also wakes a blocking turn
        // when nothing else is ready.
        g_timeout_add(static_cast<guint>(budget.count()), [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        }, &expired);
        while (!expired)
            g_main_context_iteration(nullptr, TRUE);
    }

    bool is_main_thread() const override { return is_toolkit_thread(); }

private:
    static gboolean on_signal(gpointer self)
    {
        static_cast<EventLoopGtk*>(self)->request_exit(SIGNAL_EXIT_CODE);
        return G_SOURCE_CONTINUE;
    }

    std::optional<int> m_exit_code; // main thread only
    bool m_running = false;         // main thread only
    std::atomic<bool> m_ended { false };
};

} // namespace

Result<std::unique_ptr<EventLoop>> EventLoop::create(int& argc, char**& argv)
{
    // The environment is changed here, before the program starts any thread.
    paint_tiles_on_cpu_without_gpu();
    if (!gtk_init_check(&argc, &argv))
        return Error("cannot open a display for the window (is DISPLAY set?)");
    return std::unique_ptr<EventLoop>(std::make_unique<EventLoopGtk>());
}

} // namespace lumendesk
