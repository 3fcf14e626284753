#pragma once

#include "common/result.h"

#include <filesystem>
#include <functional>
#include <string>

namespace lumendesk {

// Opening addresses and files with the system's handlers (never through a
// shell). Returns at once; the outcome comes back through the callback.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // An address ("https://…", "mailto:…") in its default handler.
    virtual void open_uri(std::string uri, std::function<void(VoidResult)> done) = 0;
    // Shows the item selected in the file manager (at least its folder).
    virtual void reveal(std::filesystem::path item, std::function<void(VoidResult)> done) = 0;
};

} // namespace lumendesk
