#pragma once

#include "facilities/platform_services.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace lumendesk {

// The Linux services the page facilities use, for one main window and its
// web view: GTK dialogs, the GIO link opener, the libsecret store and the
// window queries. Create it on the main thread after the window exists; keep
// it alive longer than the facility host it is lent to.
class LinuxFacilityServices {
public:
    static std::unique_ptr<LinuxFacilityServices> create(GtkWindow* window, WebKitWebView* view);

    PlatformServices& services() { return m_services; }

private:
    std::unique_ptr<DialogService> m_dialogs;
    std::unique_ptr<LinkOpener> m_links;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<WindowQueries> m_window;
    PlatformServices m_services;
};

} // namespace lumendesk
