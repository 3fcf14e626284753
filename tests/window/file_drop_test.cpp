// The window's handling of drags onto a real web view under a display: a
// real pointer drag from a window of ours onto a window holding the view.
#include "platform/file_drop_gtk.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace lumendesk {
namespace {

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

void settle()
{
    wait_until([] { return !g_main_context_pending(nullptr); });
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

// What an expression gives in the page, as text ("" when it fails).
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
std::pair<int, int> centre(GtkWidget* widget)
{
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    return { x + gtk_widget_get_allocated_width(widget) / 2, y + gtk_widget_get_allocated_height(widget) / 2 };
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How a drag from the source window ended.
struct DragEnd {
    bool began = false;
    bool ended = false;
    bool accepted = false; // the view answered a motion with an action
    bool dropped = false;  // the view finished the drop with success
};

// A page of a link over a text field that has the focus, which notes every
// drag event it hears.
constexpr const char* PAGE = "<body style='margin:0'>"
                             "<a href='http://localhost/paper' style='display:block;height:60px'>a paper</a>"
                             "<textarea style='display:block;box-sizing:border-box;width:100vw;height:calc(100vh - 60px)'></textarea>"
                             "<script>window.heard = [];"
                             "for (const type of ['dragenter', 'dragover', 'dragleave', 'drop'])"
                             "  document.addEventListener(type, (event) => heard.push(event.type), true);"
                             "</script></body>";

class FileDrop : public ::testing::Test {
protected:
    // The log goes to a home of the suite's own.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/lumendesk-drop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_home = pattern;
        setenv("HOME", pattern, 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(s_home, ignored);
    }

    void SetUp() override
    {
        m_view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
        take_file_drops(m_view);
        g_signal_connect_after(m_view, "drag-data-received", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer count) {
            ++*static_cast<int*>(count);
        }), &m_fetched);
        m_view_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_view_window), 600, 400);
        gtk_container_add(GTK_CONTAINER(m_view_window), GTK_WIDGET(m_view));
        gtk_window_move(GTK_WINDOW(m_view_window), 400, 0);
        webkit_web_view_load_html(m_view, PAGE, "http://localhost/");
        gtk_widget_show_all(m_view_window);
        ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(m_view)) && !webkit_web_view_is_loading(m_view); }));
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
        page_value(m_view, "document.querySelector('textarea').focus()");
        settle();
    }
    void TearDown() override
    {
        gtk_container_remove(GTK_CONTAINER(m_view_window), GTK_WIDGET(m_view));
        gtk_widget_destroy(m_view_window);
        g_object_unref(m_view);
    }

    // Drags with the pointer from a source that offers `data` as `target`,
    // as a file manager or a text editor does, onto the view's centre, and
    // waits until the drag is over.
    DragEnd drag(const char* target, const std::string& data)
    {
        static std::string offered;
        static GdkAtom offered_as;
        offered = data;
        offered_as = gdk_atom_intern(target, FALSE);
        DragEnd end;
        GtkWidget* source_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* source = gtk_event_box_new();
        gtk_widget_set_size_request(source, 200, 200);
        gtk_container_add(GTK_CONTAINER(source_window), source);
        const GtkTargetEntry targets[] = { { const_cast<gchar*>(target), 0, 0 } };
        gtk_drag_source_set(source, GDK_BUTTON1_MASK, targets, 1, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
        g_signal_connect(source, "drag-data-get", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer) {
            gtk_selection_data_set(selection, offered_as, 8, reinterpret_cast<const guchar*>(offered.data()), static_cast<gint>(offered.size()));
        }), nullptr);
        g_signal_connect(source, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer result) {
            auto* end = static_cast<DragEnd*>(result);
            end->began = true;
            g_signal_connect(context, "action-changed", G_CALLBACK(+[](GdkDragContext*, GdkDragAction action, gpointer result) {
                if (action)
                    static_cast<DragEnd*>(result)->accepted = true;
            }), result);
        }), &end);
        g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer result) {
            auto* end = static_cast<DragEnd*>(result);
            end->ended = true;
            end->dropped = gdk_drag_drop_succeeded(context);
        }), &end);
        gtk_window_move(GTK_WINDOW(source_window), 0, 0);
        gtk_widget_show_all(source_window);
        wait_until([&] { return gtk_widget_get_mapped(source); });
        settle();

        const auto [from_x, from_y] = centre(source);
        const auto [to_x, to_y] = centre(GTK_WIDGET(m_view));
        pointer({ "mousemove", std::to_string(from_x), std::to_string(from_y) });
        settle();
        pointer({ "mousedown", "1" });
        for (int step = 1; !end.began && step <= 10; ++step) {
            pointer({ "mousemove", std::to_string(from_x + step * 4), std::to_string(from_y) });
            settle();
        }
        if (end.began) {
            pointer({ "mousemove", std::to_string(to_x), std::to_string(to_y) });
            // Until the view answers: at once when it takes the drag, or
            // once it has fetched the drag's data for the page.
            wait_until([&] { return end.accepted || m_fetched > 0; });
            // A few more moves over the page, as a hand makes them.
            for (int step = 1; step <= 5; ++step) {
                pointer({ "mousemove", std::to_string(to_x + step * 5), std::to_string(to_y) });
                settle();
                g_usleep(20000);
            }
        }
        pointer({ "mouseup", "1" });
        if (end.began)
            wait_until([&] { return end.ended; });
        settle();
        gtk_widget_destroy(source_window);
        return end;
    }

    std::string text_field() { return page_value(m_view, "document.querySelector('textarea').value"); }
    std::string heard() { return page_value(m_view, "heard.join(' ')"); }

    static std::filesystem::path s_home;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_view_window = nullptr;
    int m_fetched = 0; // drag data the view's own handler has seen
};

std::filesystem::path FileDrop::s_home;

TEST_F(FileDrop, FilesDroppedOntoAFocusedTextFieldAreTakenAndLogged)
{
    const std::string list = "file:///home/someone/secret%20plans.pdf\r\nfile:///home/someone/notes.md\r\n";
    const DragEnd end = drag("text/uri-list", list);
    ASSERT_TRUE(end.began) << "the drag did not start";
    ASSERT_TRUE(end.ended) << "the drop did not finish";
    EXPECT_TRUE(end.accepted) << "the view refused the drag";
    EXPECT_TRUE(end.dropped) << "the drop was not answered";
    EXPECT_EQ(text_field(), "");
    EXPECT_EQ(heard(), "") << "the page heard the drag";
    EXPECT_EQ(m_fetched, 0) << "the file list reached the view's own handler";

    const std::string log = file_text(s_home / ".lumendesk" / "logs" / "app.log");
    EXPECT_NE(log.find("\"event\":\"window.file_drop\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"files\":2"), std::string::npos) << log;
    EXPECT_EQ(log.find("someone"), std::string::npos) << "the log names the files";
}

TEST_F(FileDrop, TextDraggedFromAnotherProgramStillReachesThePage)
{
    const DragEnd end = drag("text/plain", "a quoted sentence");
    ASSERT_TRUE(end.began) << "the drag did not start";
    ASSERT_TRUE(end.ended) << "the drop did not finish";
    EXPECT_TRUE(end.dropped);
    EXPECT_EQ(text_field(), "a quoted sentence");
    EXPECT_NE(heard().find("drop"), std::string::npos);
}

// A link offers its address as a file list does, but a drag the page
// starts itself stays the page's.
TEST_F(FileDrop, ALinkDraggedWithinThePageStaysThePages)
{
    bool began = false, ended = false;
    g_signal_connect(m_view, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &began);
    g_signal_connect(m_view, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &ended);
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(m_view)), &x, &y);
    const int link_x = x + 20, link_y = y + 30;
    pointer({ "mousemove", std::to_string(link_x), std::to_string(link_y) });
    settle();
    pointer({ "mousedown", "1" });
    for (int step = 1; !began && step <= 20; ++step) {
        pointer({ "mousemove", std::to_string(link_x + step * 4), std::to_string(link_y + step * 4) });
        settle();
        g_usleep(20000);
    }
    if (began) {
        const auto [to_x, to_y] = centre(GTK_WIDGET(m_view));
        pointer({ "mousemove", std::to_string(to_x), std::to_string(to_y) });
        wait_until([&] { return m_fetched > 0; });
        for (int step = 1; step <= 5; ++step) {
            pointer({ "mousemove", std::to_string(to_x + step * 5), std::to_string(to_y) });
            settle();
            g_usleep(20000);
        }
    }
    pointer({ "mouseup", "1" });
    ASSERT_TRUE(began) << "the page started no drag";
    ASSERT_TRUE(wait_until([&] { return ended; })) << "the drop did not finish";
    EXPECT_TRUE(wait_until([&] { return text_field() == "http://localhost/paper"; })) << text_field();
    EXPECT_NE(heard().find("drop"), std::string::npos);
}

} // namespace
} // namespace lumendesk
