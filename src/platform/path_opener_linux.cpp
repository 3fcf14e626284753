/*
 * Turns a path into a file URI and hands it to GIO's default-application launcher; on failure the
 * reason is copied out of the GError before that is freed.
 */
#include "platform/path_opener.h"

#include <gio/gio.h>

#include <string>

namespace lumendesk {

VoidResult open_path_with_system(const std::filesystem::path& path)
{
    GError* error = nullptr;
    // g_filename_to_uri takes only absolute paths, so a relative one is first resolved against the
    // working folder.
    char* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
    if (!uri) {
        std::string reason = error ? error->message : "the path cannot be written as an address";
        g_clear_error(&error);
        return Error(reason);
    }
    gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (launched)
        return {};
    std::string reason = error ? error->message : "no application handles it";
    g_clear_error(&error);
    return Error(reason);
}

} // namespace lumendesk
