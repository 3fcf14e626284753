#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace lumendesk::api {

struct PageMetadata {
    std::string title;
    std::string description;
};

// Fetches an http or https page (certificates checked, redirects followed,
// 10 s, the first 2 MiB) and reads its title and description.
Result<PageMetadata> fetch_page_metadata(const std::string& url);

// The <title> (else og:title) and the description meta tag (else
// og:description) of an HTML text, with the common entities decoded.
PageMetadata parse_page_metadata(std::string_view html);

} // namespace lumendesk::api
