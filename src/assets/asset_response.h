#pragma once

#include "assets/asset_store.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumendesk {

// One answer of the application's own URI scheme, as the web view gets it.
struct AssetResponse {
    int status = 200;
    std::string reason;
    std::string content_type;
    // Every header of the answer, Content-Type included (fetch() reads the
    // type from the headers, not from the response's MIME type).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::string> misses; // keys tried before the one served
};

// Answers a request of our origin for `path` on `host`. HTML answers carry
// the content-security policy with the page's script hashes. A host other
// than ours, or a store without a page, answers 404.
AssetResponse respond_with_asset(const AssetStore& store, std::string_view host, std::string_view path);

} // namespace lumendesk
