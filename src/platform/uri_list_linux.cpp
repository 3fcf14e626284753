/*
 * Splits the list with GLib, turns each entry into a local path and collects the distinct ones
 * that stat reports as regular files.
 */
#include "platform/uri_list_linux.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace lumendesk {

namespace {

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

bool is_this_host(const gchar* host)
{
    return !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0 || g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

} // namespace

std::vector<std::string> local_files_in_uri_list(std::string_view uri_list)
{
    const std::string text(uri_list); // the list may come without a terminating NUL
    std::vector<std::string> files;
    gchar** uris = g_uri_list_extract_uris(text.c_str());
    for (gchar** uri = uris; uri && *uri; ++uri) {
        gchar* host_out = nullptr;
        GCharPtr path(g_filename_from_uri(*uri, &host_out, nullptr));
        // Owned only after the call above has filled host_out, so that it is freed on every path
        // through the loop.
        GCharPtr host(host_out);
        if (!path || !is_this_host(host.get()))
            continue;
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file passes and is listed under the
        // link's own path.
        if (::stat(path.get(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        std::string file(path.get());
        // A repeated path keeps its first position.
        if (std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(std::move(file));
    }
    g_strfreev(uris);
    return files;
}

} // namespace lumendesk
