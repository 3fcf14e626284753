// The window's drop handling on a real web view under a display: a drag's
// data as the view receives it, then the drop, through GTK's own signals.
#include "facilities/picked_files.h"
#include "platform/file_drop_gtk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace lumendesk {
namespace {

class FileDrop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override
    {
        char pattern[] = "/tmp/lumendesk-drop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
        record_file_drops(m_view);
    }
    void TearDown() override
    {
        for (GdkDragContext* context : m_contexts)
            g_object_unref(context);
        g_object_unref(m_view);
        std::filesystem::remove_all(m_dir);
    }

    // A file of its own name and size, so no other test's pick matches it.
    std::filesystem::path make_file(const std::string& name, size_t size)
    {
        const auto path = m_dir / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }

    bool picked(const std::filesystem::path& path) const
    {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            return false;
        for (const PickedFile& pick : PickedFiles::shared().find(path.filename().string(), static_cast<std::uint64_t>(info.st_size), modified_ms(info)))
            if (pick.path == path.string())
                return true;
        return false;
    }

    GdkDragContext* new_drag()
    {
        auto* context = GDK_DRAG_CONTEXT(g_object_new(GDK_TYPE_X11_DRAG_CONTEXT, nullptr));
        m_contexts.push_back(context);
        return context;
    }

    // The view receives `list` as the text/uri-list of `context`: the data
    // comes through a real selection, the way a drag's data arrives.
    void receive(GdkDragContext* context, const std::string& list)
    {
        GtkClipboard* clipboard = gtk_clipboard_get(gdk_atom_intern_static_string("LUMENDESK_DROP_TEST"));
        static std::string offered;
        offered = list;
        const GtkTargetEntry targets[] = { { const_cast<gchar*>("text/uri-list"), 0, 0 } };
        ASSERT_TRUE(gtk_clipboard_set_with_data(clipboard, targets, 1,
            [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
                gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                    reinterpret_cast<const guchar*>(offered.data()), static_cast<gint>(offered.size()));
            },
            nullptr, nullptr));
        GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("text/uri-list"));
        ASSERT_NE(data, nullptr);
        ASSERT_GT(gtk_selection_data_get_length(data), 0);
        g_signal_emit_by_name(m_view, "drag-data-received", context, 10, 10, data, 2u, GDK_CURRENT_TIME);
        gtk_selection_data_free(data);
    }

    void drop(GdkDragContext* context)
    {
        gboolean handled = FALSE;
        g_signal_emit_by_name(m_view, "drag-drop", context, 10, 10, GDK_CURRENT_TIME, &handled);
    }

    static std::string uri(const std::filesystem::path& path)
    {
        gchar* text = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        std::string result(text);
        g_free(text);
        return result;
    }

    std::filesystem::path m_dir;
    WebKitWebView* m_view = nullptr;
    std::vector<GdkDragContext*> m_contexts;
};

TEST_F(FileDrop, RecordsTheDroppedFilesOnlyWhenTheDropComes)
{
    const auto paper = make_file("dropped paper.pdf", 4099);
    const auto notes = make_file("notes.md", 4101);
    GdkDragContext* drag = new_drag();
    receive(drag, uri(paper) + "\r\nhttps://example.com/x.pdf\r\n" + uri(m_dir) + "\r\n" + uri(notes) + "\r\n");
    EXPECT_FALSE(picked(paper)) << "the pointer only passed over the view";
    drop(drag);
    EXPECT_TRUE(picked(paper));
    EXPECT_TRUE(picked(notes));
}

TEST_F(FileDrop, ADropIsAnsweredOnlyFromItsOwnDrag)
{
    const auto passed = make_file("passed over.pdf", 5003);
    const auto kept = make_file("kept.pdf", 5009);
    // Files dragged across the view and away, then a drag without a file
    // list dropped.
    GdkDragContext* across = new_drag();
    receive(across, uri(passed));
    drop(new_drag());
    EXPECT_FALSE(picked(passed));
    // A later drag's data replaces the earlier one's.
    GdkDragContext* later = new_drag();
    receive(later, uri(kept));
    drop(across);
    EXPECT_FALSE(picked(passed));
    drop(later);
    EXPECT_TRUE(picked(kept));
    EXPECT_FALSE(picked(passed));
}

// Turns the main loop until `done` holds or a generous time has passed.
bool wait_until(const std::function<bool()>& done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

// The pointer, moved and pressed through the X server's test extension.
void pointer(const std::vector<std::string>& arguments)
{
    std::vector<gchar*> argv { const_cast<gchar*>("xdotool") };
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<gchar*>(argument.c_str()));
    argv.push_back(nullptr);
    gint status = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status, &error))
        << (error ? error->message : "");
    ASSERT_EQ(status, 0);
}

// What an expression gives in the page, as JSON text ("" when it fails).
std::string page_value(WebKitWebView* view, const char* expression)
{
    struct Answer {
        bool done = false;
        std::string text;
    } answer;
    webkit_web_view_evaluate_javascript(view, expression, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
                gchar* text = jsc_value_to_string(value);
                answer->text = text;
                g_free(text);
                g_object_unref(value);
            }
            answer->done = true;
        },
        &answer);
    wait_until([&] { return answer.done; });
    return answer.text;
}

// The centre of a widget on the screen.
std::pair<std::string, std::string> centre(GtkWidget* widget)
{
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    return { std::to_string(x + gtk_widget_get_allocated_width(widget) / 2), std::to_string(y + gtk_widget_get_allocated_height(widget) / 2) };
}

// A real drag with the pointer, from a window of ours that offers a file
// list as a file manager does, onto a window holding the view.
TEST_F(FileDrop, ARealDragIsRecordedOnReleaseNotWhileItHovers)
{
    const auto paper = make_file("dragged.pdf", 6007);
    static std::string offered;
    offered = uri(paper) + "\r\n";

    GtkWidget* source_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* source = gtk_event_box_new();
    gtk_widget_set_size_request(source, 200, 200);
    gtk_container_add(GTK_CONTAINER(source_window), source);
    const GtkTargetEntry targets[] = { { const_cast<gchar*>("text/uri-list"), 0, 0 } };
    gtk_drag_source_set(source, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(source, "drag-data-get", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
        gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
            reinterpret_cast<const guchar*>(offered.data()), static_cast<gint>(offered.size()));
    }), nullptr);
    bool dragging = false, ended = false;
    g_signal_connect(source, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &dragging);
    g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &ended);
    gtk_window_move(GTK_WINDOW(source_window), 0, 0);

    GtkWidget* view_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(view_window), 600, 400);
    gtk_container_add(GTK_CONTAINER(view_window), GTK_WIDGET(m_view));
    gtk_window_move(GTK_WINDOW(view_window), 400, 0);
    int lists = 0; // the file lists the view has received
    g_signal_connect(m_view, "drag-data-received", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer count) {
        if (gtk_selection_data_get_target(data) == gdk_atom_intern_static_string("text/uri-list"))
            ++*static_cast<int*>(count);
    }), &lists);
    // A file input that fills the page, which takes dropped files as the
    // web view hands them over (its drop events show the page no files).
    webkit_web_view_load_html(m_view,
        "<body style='margin:0'><input type='file' multiple style='display:block;width:100vw;height:100vh'"
        " onchange='window.dropped = [...this.files].map((f) => [f.name, f.size, f.lastModified])'></body>",
        "http://localhost/");
    gtk_widget_show_all(source_window);
    gtk_widget_show_all(view_window);
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(source) && gtk_widget_get_mapped(GTK_WIDGET(m_view)) && !webkit_web_view_is_loading(m_view); }));
    wait_until([] { return !g_main_context_pending(nullptr); });

    const auto [from_x, from_y] = centre(source);
    const auto [to_x, to_y] = centre(GTK_WIDGET(m_view));
    pointer({ "mousemove", from_x, from_y });
    wait_until([] { return !g_main_context_pending(nullptr); });
    pointer({ "mousedown", "1" });
    for (int step = 1; !dragging && step <= 10; ++step) {
        pointer({ "mousemove", std::to_string(std::stoi(from_x) + step * 4), from_y });
        wait_until([] { return !g_main_context_pending(nullptr); });
    }
    ASSERT_TRUE(dragging) << "the drag did not start";
    pointer({ "mousemove", to_x, to_y });
    ASSERT_TRUE(wait_until([&] { return lists > 0; })) << "the view did not fetch the drag's file list";
    // A few more moves over the page, as a hand makes them.
    for (int step = 1; step <= 5; ++step) {
        pointer({ "mousemove", std::to_string(std::stoi(to_x) + step * 5), to_y });
        wait_until([] { return !g_main_context_pending(nullptr); });
        g_usleep(20000);
    }
    EXPECT_FALSE(picked(paper)) << "recorded while the drag only hovered";
    pointer({ "mouseup", "1" });
    ASSERT_TRUE(wait_until([&] { return ended; })) << "the drop did not finish";
    EXPECT_TRUE(picked(paper));
    EXPECT_EQ(lists, 1) << "the drop was answered from the data fetched on entering";

    // The page's File is found among the picks by what it shows, as the
    // host's copy of a picked file looks it up.
    std::string shown;
    ASSERT_TRUE(wait_until([&] {
        shown = page_value(m_view, "JSON.stringify(window.dropped ?? null)");
        return shown != "null";
    })) << "the page got no file";
    unsigned long long size = 0;
    long long last_modified = 0;
    ASSERT_EQ(std::sscanf(shown.c_str(), "[[\"dragged.pdf\",%llu,%lld]]", &size, &last_modified), 2) << shown;
    const auto found = PickedFiles::shared().find("dragged.pdf", size, last_modified);
    ASSERT_EQ(found.size(), 1u) << shown;
    EXPECT_EQ(found.front().path, paper.string());

    gtk_container_remove(GTK_CONTAINER(view_window), GTK_WIDGET(m_view));
    gtk_widget_destroy(view_window);
    gtk_widget_destroy(source_window);
}

} // namespace
} // namespace lumendesk
