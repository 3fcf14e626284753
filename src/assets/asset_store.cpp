/*
 * Looks up embedded, Brotli-compressed assets by key and unpacks them on request. A request path
 * is normalised and tried under several keys, each by binary search in the sorted table; the entry
 * found can then be passed to read(), and its key to hashes_for_page().
 */
#include "assets/asset_store.h"

#include "common/percent_decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cassert>

namespace lumendesk {

AssetStore::AssetStore(std::span<const AssetEntry> entries, std::span<const std::string_view> global_hashes,
    std::span<const PageHashes> page_hashes)
    : m_entries(entries)
    , m_global_hashes(global_hashes)
    , m_page_hashes(page_hashes)
{
    // find() searches by halves, so in an unsorted table it could miss keys that are present. The
    // check vanishes when NDEBUG is defined.
    assert(std::is_sorted(entries.begin(), entries.end(),
               [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; })
        && "asset table must be sorted by key");
}

const AssetEntry* AssetStore::find(std::string_view key) const
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
        [](const AssetEntry& entry, std::string_view wanted) { return entry.key < wanted; });
    if (it == m_entries.end() || it->key != key)
        return nullptr;
    return &*it;
}

ResolvedAsset AssetStore::resolve(std::string_view request_path) const
{
    // One slash is removed before decoding, so "/" becomes empty and ends up as "/index.html"
    // below.
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty())
        path = "index.html";
    if (!path.starts_with('/'))
        path.insert(path.begin(), '/');

    ResolvedAsset resolved;
    // For "/docs/" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html", in
    // that order. The last makes an unknown path show the main page, so `entry` stays null only
    // when the table lacks that page.
    for (std::string key : { path, path + ".html", path + "/index.html", std::string("/index.html") }) {
        if (const AssetEntry* entry = find(key)) {
            resolved.entry = entry;
            return resolved;
        }
        resolved.misses.push_back(std::move(key));
    }
    return resolved;
}

Result<std::string> AssetStore::read(const AssetEntry& entry) const
{
    std::string bytes(entry.size, '\0');
    std::size_t decoded = bytes.size();
    auto status = BrotliDecoderDecompress(entry.compressed.size(), reinterpret_cast<const uint8_t*>(entry.compressed.data()),
        &decoded, reinterpret_cast<uint8_t*>(bytes.data()));
    // The buffer has exactly the recorded size: longer data makes the decoder fail, and shorter
    // data is caught by comparing the sizes.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size)
        return Error("Failed to decompress embedded asset " + std::string(entry.key));
    return bytes;
}

std::vector<std::string> AssetStore::hashes_for_page(std::string_view key) const
{
    std::vector<std::string> hashes(m_global_hashes.begin(), m_global_hashes.end());
    // The loop does not stop at a match, so several records for one page all add their hashes
    // after the global ones.
    for (const PageHashes& page : m_page_hashes) {
        if (page.page == key)
            hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    }
    return hashes;
}

} // namespace lumendesk
