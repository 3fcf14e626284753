/*
 * Turns a request for the application's own origin into a complete response. The host is checked
 * first, then the store resolves the path to an entry and decompresses it, and each failure on the
 * way becomes a plain-text answer: 404 for a foreign host or no entry, 500 for an entry that
 * cannot be read. The keys tried in vain travel with the answer once the path has been looked up.
 */
#include "assets/asset_response.h"

#include "web_origin/content_security_policy.h"
#include "web_origin/own_origin.h"

namespace lumendesk {

namespace {

AssetResponse plain_response(int status, std::string reason, std::string body)
{
    AssetResponse response;
    response.status = status;
    response.reason = std::move(reason);
    response.content_type = "text/plain; charset=utf-8";
    response.headers.emplace_back("Content-Type", response.content_type);
    response.body = std::move(body);
    return response;
}

} // namespace

AssetResponse respond_with_asset(const AssetStore& store, std::string_view host, std::string_view path)
{
    if (host != OWN_HOST)
        return plain_response(404, "Not Found", "Not found");
    ResolvedAsset resolved = store.resolve(path);
    if (!resolved.entry) {
        AssetResponse response = plain_response(404, "Not Found", "Not found");
        response.misses = std::move(resolved.misses);
        return response;
    }
    auto bytes = store.read(*resolved.entry);
    if (!bytes) {
        AssetResponse response = plain_response(500, "Internal Server Error", bytes.error().message());
        response.misses = std::move(resolved.misses);
        return response;
    }

    AssetResponse response;
    response.reason = "OK";
    response.content_type = std::string(resolved.entry->content_type);
    response.headers.emplace_back("Content-Type", response.content_type);
    // A prefix test, so "text/html; charset=utf-8" counts as a page too. The hashes are looked up
    // by the resolved key, not the requested path: a request for "/" gets those of "/index.html".
    if (response.content_type.starts_with("text/html"))
        response.headers.emplace_back("Content-Security-Policy", policy_for_page(store.hashes_for_page(resolved.entry->key)));
    response.body = std::move(*bytes);
    response.misses = std::move(resolved.misses);
    return response;
}

} // namespace lumendesk
