/*
 * Opens URIs and reveals files through asynchronous GIO calls started on the main thread.
 * Revealing is a chain: the session bus is fetched, the file manager is asked to show the item,
 * and a failure at either step falls back to opening a folder. Each callback takes the
 * heap-allocated request back into a unique_ptr and either passes it on or reports through its
 * done function.
 */
#include "platform/link_opener_linux.h"

#include "platform/main_thread_gtk.h"

#include <gio/gio.h>

namespace lumendesk {

namespace {

struct LaunchRequest {
    std::string uri;
    std::function<void(VoidResult)> done;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<LaunchRequest> request(static_cast<LaunchRequest*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error))
        return request->done({});
    std::string reason = error ? error->message : "no application handles it";
    g_clear_error(&error);
    request->done(Error("Failed to open " + request->uri + ": " + reason));
}

void launch(std::string uri, std::function<void(VoidResult)> done)
{
    auto* request = new LaunchRequest { std::move(uri), std::move(done) };
    // The request owns the URI string and stays on the heap until on_launched takes it back.
    g_app_info_launch_default_for_uri_async(request->uri.c_str(), nullptr, nullptr, on_launched, request);
}

std::string file_uri(const std::filesystem::path& path)
{
    // The result is null for a path that is not absolute, which becomes an empty string here. In a
    // valid result special characters are escaped, a space as %20 for instance.
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

struct RevealRequest {
    std::filesystem::path item;
    std::function<void(VoidResult)> done;
};

void open_folder_of(std::unique_ptr<RevealRequest> request)
{
    std::error_code ec;
    // This overload does not throw: an item that cannot be examined counts as no directory, so its
    // parent is opened. For the file /data/a.txt that is /data; for the directory /data/b it is
    // /data/b itself.
    auto folder = std::filesystem::is_directory(request->item, ec) ? request->item : request->item.parent_path();
    launch(file_uri(folder), std::move(request->done));
}

void on_shown(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return request->done({});
    }
    // The D-Bus error is dropped because the fallback reports its own result through done.
    g_clear_error(&error);
    open_folder_of(std::move(request));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        g_clear_error(&error);
        return open_folder_of(std::move(request));
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(request->item).c_str());
    // Asks for one item, with an empty startup ID; g_variant_new consumes the builder. Without a
    // reply within 5000 ms the call ends in an error and on_shown turns to the folder.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_shown, request.release());
    // The pending call keeps its own reference to the connection, so ours can go at once.
    g_object_unref(bus);
}

class LinuxLinkOpener final : public LinkOpener {
public:
    void open_uri(std::string uri, std::function<void(VoidResult)> done) override
    {
        run_on_main_thread([uri = std::move(uri), done = std::move(done)]() mutable { launch(std::move(uri), std::move(done)); });
    }

    void reveal(std::filesystem::path item, std::function<void(VoidResult)> done) override
    {
        run_on_main_thread([item = std::move(item), done = std::move(done)]() mutable {
            g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new RevealRequest { std::move(item), std::move(done) });
        });
    }
};

} // namespace

std::unique_ptr<LinkOpener> make_linux_link_opener()
{
    return std::make_unique<LinuxLinkOpener>();
}

} // namespace lumendesk
