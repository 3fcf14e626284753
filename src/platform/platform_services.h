#pragma once

#include "platform/dialog_service.h"
#include "platform/link_opener.h"
#include "platform/secret_store.h"
#include "platform/window_queries.h"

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
