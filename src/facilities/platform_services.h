#pragma once

#include "facilities/dialog_service.h"
#include "facilities/secret_store.h"
#include "facilities/window_queries.h"
#include "host/link_opener.h"

namespace lumendesk {

// What the desktop layer lends the page facilities. A missing service makes
// its commands answer that they are not supported on this platform. The
// services must outlive the facility host that uses them.
struct PlatformServices {
    DialogService* dialogs = nullptr;
    LinkOpener* links = nullptr;
    SecretStore* secrets = nullptr;
    WindowQueries* window = nullptr;
};

} // namespace lumendesk
