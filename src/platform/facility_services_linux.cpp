/*
 * Builds the Linux services for one window and web view, keeping the owning pointers and the lent
 * ones in the same object.
 */
#include "platform/facility_services_linux.h"

#include "platform/dialog_service_gtk.h"
#include "platform/link_opener_linux.h"
#include "platform/secret_store_linux.h"
#include "platform/window_queries_gtk.h"

namespace lumendesk {

std::unique_ptr<LinuxFacilityServices> LinuxFacilityServices::create(GtkWindow* window, WebKitWebView* view)
{
    std::unique_ptr<LinuxFacilityServices> made(new LinuxFacilityServices());
    made->m_dialogs = make_gtk_dialog_service(window);
    made->m_links = make_linux_link_opener();
    made->m_secrets = make_linux_secret_store();
    made->m_window = make_gtk_window_queries(window, view);
    // Borrowed pointers to the members above, so they are filled in last and are valid only as
    // long as this object lives.
    made->m_services = { made->m_dialogs.get(), made->m_links.get(), made->m_secrets.get(), made->m_window.get() };
    return made;
}

} // namespace lumendesk
