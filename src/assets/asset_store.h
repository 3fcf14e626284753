#pragma once

#include "common/result.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// One compiled-in file of the web interface: its key (the path inside the
// build output with a leading "/"), its content type and its Brotli bytes.
struct AssetEntry {
    std::string_view key;
    std::string_view content_type;
    std::string_view compressed;
    std::size_t size; // of the decompressed file
};

// The policy hash sources of one HTML page's inline scripts.
struct PageHashes {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

// The result of resolving a request path: the entry served (none when even
// the page is missing) and the keys tried before it.
struct ResolvedAsset {
    const AssetEntry* entry = nullptr;
    std::vector<std::string> misses;
};

// Read-only view of the compiled-in web files. Entries are sorted by key;
// nothing is cached, every read decompresses anew.
class AssetStore {
public:
    AssetStore(std::span<const AssetEntry> entries, std::span<const std::string_view> global_hashes,
        std::span<const PageHashes> page_hashes);

    std::span<const AssetEntry> entries() const { return m_entries; }
    // The entry with exactly this key, or nullptr.
    const AssetEntry* find(std::string_view key) const;
    // The request path of a page of our origin mapped to a file: one trailing
    // "/" dropped, percent-escapes decoded, then the path, path + ".html",
    // path + "/index.html" and finally "/index.html", so every route of the
    // interface is answered with the page.
    ResolvedAsset resolve(std::string_view request_path) const;
    Result<std::string> read(const AssetEntry& entry) const;
    // The global script hashes followed by the page's own.
    std::vector<std::string> hashes_for_page(std::string_view key) const;

private:
    std::span<const AssetEntry> m_entries;
    std::span<const std::string_view> m_global_hashes;
    std::span<const PageHashes> m_page_hashes;
};

} // namespace lumendesk
