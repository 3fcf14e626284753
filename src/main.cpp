// Placeholder entry until the desktop host lands: runs the start-up path
// that exists today and shows an empty window.
#include "logging/log.h"
#include "prompt_documents/prompt_documents.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <iostream>

namespace {

gboolean quit_on_signal(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    lumendesk::write_log_event(lumendesk::LogLevel::Info, "DesktopApp", "setup.started", "Lumendesk setup started");
    lumendesk::write_log_manifest();
    if (auto seeded = lumendesk::init_prompt_documents(); !seeded)
        std::cerr << "[PromptDocuments] Failed to initialize prompt documents: " << seeded.error().message() << std::endl;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("Lumendesk"));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    g_unix_signal_add(SIGINT, quit_on_signal, nullptr);
    g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
    gtk_main();
    return 0;
}
