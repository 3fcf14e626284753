/*
 * Answers queries about one GTK window and its web view, and toggles maximizing and the web
 * inspector. Each public call queues a lambda through run_on_main_thread, which checks that the
 * widget still exists and then reports through the done callback. A state query builds a fresh
 * snapshot from GTK and GDK, including the monitor list. Sizes and positions are multiplied by the
 * scale factor, so callers get device pixels instead of GTK's logical units.
 */
#include "platform/window_queries_gtk.h"

#include "platform/main_thread_gtk.h"

namespace lumendesk {

namespace {

// Uses the monitor's own scale: a 1280x720 area at x 1280 with scale 2 becomes 2560x1440 at x
// 2560. A monitor without a model gets an empty name.
MonitorInfo monitor_info(GdkMonitor* monitor)
{
    MonitorInfo info;
    GdkRectangle area {};
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    info.name = model ? model : "";
    info.size = { area.width * scale, area.height * scale };
    info.position = { area.x * scale, area.y * scale };
    info.scale_factor = scale;
    return info;
}

class GtkWindowQueries final : public WindowQueries {
public:
    GtkWindowQueries(GtkWindow* window, WebKitWebView* view)
        : m_window(window)
        , m_view(view)
    {
        // No reference is taken on either widget. GObject sets these fields to null when the
        // widget goes away, and the null checks below rely on that. It keeps the address of the
        // field itself, so this object must stay at one place in memory while registered.
        if (m_window)
            g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
        if (m_view)
            g_object_add_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
    }
    ~GtkWindowQueries() override
    {
        // A widget that outlives this object would otherwise write null into freed memory. A field
        // that is already null has no registration left to remove.
        if (m_window)
            g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
        if (m_view)
            g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
    }

    void state(std::function<void(Result<WindowState>)> done) override
    {
        run_on_main_thread([this, done = std::move(done)] {
            // Tested inside the lambda, not before queuing, because the window may be destroyed in
            // between.
            if (!m_window)
                return done(Error("window not found: main"));
            done(read_state());
        });
    }

    void toggle_maximize(std::function<void(VoidResult)> done) override
    {
        run_on_main_thread([this, done = std::move(done)] {
            if (!m_window)
                return done(Error("window not found: main"));
            if (gtk_window_is_maximized(m_window))
                gtk_window_unmaximize(m_window);
            else
                gtk_window_maximize(m_window);
            // Success means the request was made; the window manager applies it later, so a state
            // read straight afterwards can still show the old value.
            done({});
        });
    }

    void toggle_devtools(std::function<void(VoidResult)> done) override
    {
        run_on_main_thread([this, done = std::move(done)] {
            if (!m_view)
                return done(Error("web view not found: main"));
            WebKitSettings* settings = webkit_web_view_get_settings(m_view);
            if (!webkit_settings_get_enable_developer_extras(settings))
                return done(Error("developer tools are not enabled in this build"));
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_view);
            // A detached inspector is not attached but still has a web view while open, so both
            // tests are needed to recognize an open one.
            if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
                webkit_web_inspector_close(inspector);
            else
                webkit_web_inspector_show(inspector);
            done({});
        });
    }

private:
    // Needs a non-null m_window and the main thread; state() ensures both before calling.
    WindowState read_state() const
    {
        WindowState state;
        GtkWidget* widget = GTK_WIDGET(m_window);
        int scale = gtk_widget_get_scale_factor(widget);
        const char* title = gtk_window_get_title(m_window);
        state.title = title ? title : "";
        state.scale_factor = scale;
        int width = 0, height = 0;
        gtk_window_get_size(m_window, &width, &height);
        state.inner_size = { width * scale, height * scale };
        // Fallback for a window with no GDK surface yet; the frame extents below replace it once
        // one exists.
        state.outer_size = state.inner_size;
        state.visible = gtk_widget_get_visible(widget);
        state.decorated = gtk_window_get_decorated(m_window);
        state.resizable = gtk_window_get_resizable(m_window);
        state.maximizable = state.resizable;
        state.closable = gtk_window_get_deletable(m_window);
        state.enabled = gtk_widget_get_sensitive(widget);
        state.focused = gtk_window_is_active(m_window);
        state.maximized = gtk_window_is_maximized(m_window);

        // The surface is null until the widget is realized. The flags and positions set in this
        // block then keep the defaults of WindowState.
        GdkWindow* surface = gtk_widget_get_window(widget);
        if (surface) {
            GdkWindowState flags = gdk_window_get_state(surface);
            state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
            state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
            state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
            int x = 0, y = 0;
            gdk_window_get_origin(surface, &x, &y);
            state.inner_position = { x * scale, y * scale };
            GdkRectangle frame {};
            // The frame extents include the window manager's decorations, while the origin above
            // is that of the surface itself.
            gdk_window_get_frame_extents(surface, &frame);
            state.outer_position = { frame.x * scale, frame.y * scale };
            state.outer_size = { frame.width * scale, frame.height * scale };
        }

        GtkSettings* settings = gtk_widget_get_settings(widget);
        gboolean prefer_dark = FALSE;
        gchar* theme_name = nullptr;
        // The string comes back as a newly allocated copy, hence the g_free below. The theme
        // counts as dark on either sign: the preference flag, or a name such as "Adwaita-dark"
        // even with the flag off.
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
        bool dark = prefer_dark || (theme_name && g_str_has_suffix(theme_name, "-dark"));
        g_free(theme_name);
        state.theme = dark ? "dark" : "light";

        GdkDisplay* display = gtk_widget_get_display(widget);
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        GdkMonitor* current = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
        int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            // The size before push_back is the index this monitor is about to get: a match at i =
            // 1 stores 1. With no primary monitor or no surface, nothing matches and the index
            // stays unset here.
            if (monitor == primary)
                state.primary_monitor = state.monitors.size();
            if (monitor == current)
                state.current_monitor = state.monitors.size();
            state.monitors.push_back(monitor_info(monitor));
        }
        return state;
    }

    GtkWindow* m_window;
    WebKitWebView* m_view;
};

} // namespace

std::unique_ptr<WindowQueries> make_gtk_window_queries(GtkWindow* window, WebKitWebView* view)
{
    return std::make_unique<GtkWindowQueries>(window, view);
}

} // namespace lumendesk
