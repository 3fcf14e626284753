#include "platform/url_opener.h"

#include <gio/gio.h>

#include <array>
#include <string_view>

namespace lumendesk {

namespace {

// Only what our callers open: web pages, mail and local files. Anything else
// could start an arbitrary registered handler on an address from a page.
constexpr std::array<std::string_view, 4> OPENABLE_SCHEMES = { "http", "https", "mailto", "file" };

class GioUrlOpener final : public UrlOpener {
public:
    VoidResult open_url(const std::string& url) override
    {
        char* scheme = g_uri_parse_scheme(url.c_str());
        const std::string scheme_text = scheme ? scheme : "";
        g_free(scheme);
        bool openable = false;
        for (std::string_view allowed : OPENABLE_SCHEMES)
            openable = openable || g_ascii_strcasecmp(scheme_text.c_str(), std::string(allowed).c_str()) == 0;
        if (!openable)
            return Error("Unsupported address: " + url);

        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            std::string reason = error ? error->message : "unknown error";
            g_clear_error(&error);
            return Error(reason);
        }
        return {};
    }
};

} // namespace

std::unique_ptr<UrlOpener> make_url_opener()
{
    return std::make_unique<GioUrlOpener>();
}

} // namespace lumendesk
