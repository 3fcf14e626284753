#pragma once

// Opening addresses with the user's default programs (browser, mail
// program, file manager), never through a shell.

#include "common/result.h"

#include <memory>
#include <string>

namespace lumendesk {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands an http(s), mailto or file address to the default handler of its
    // scheme and returns once it was handed over (or could not be); the
    // error carries the system's reason.
    virtual VoidResult open_url(const std::string& url) = 0;
};

// The system's handlers (GIO's default application for the address).
std::unique_ptr<UrlOpener> make_url_opener();

} // namespace lumendesk
