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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

} // namespace
} // namespace lumendesk
