/*
 * Tests the path from a requested URL to a served asset: lookup in the store, decompression, and
 * the response with its headers and script policy. Most tests use a small fixture store whose
 * files are compressed here with Brotli, so expected bodies and keys are known exactly. The last
 * test turns to the store compiled into the program and checks what must hold for its real
 * entries. The hash helper computes policy hashes independently, so the embedded ones are compared
 * with the script's actual bytes.
 */
#include "assets/asset_response.h"
#include "assets/asset_store.h"
#include "bridge/bridge_channel.h"
#include "web_bundle/embedded_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <deque>

using namespace lumendesk;

namespace {

std::string brotli(std::string_view text)
{
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    // Goes in as the buffer's capacity and comes back as the compressed length, to which the
    // string is then cut.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A small store built the way the generator builds the real one.
class FixtureStore {
public:
    FixtureStore(std::vector<std::pair<std::string, std::string>> files)
    {
        // Puts the entries in key order, the same order the compiled-in store is checked for
        // below.
        std::sort(files.begin(), files.end());
        for (auto& [key, text] : files) {
            m_keys.push_back(key);
            m_compressed.push_back(brotli(text));
            m_types.push_back(key.ends_with(".html") ? "text/html; charset=utf-8" : "text/javascript; charset=utf-8");
            // The first three values come from the strings just appended, while the size is that
            // of the original text, not of the compressed bytes.
            m_entries.push_back({ m_keys.back(), m_types.back(), m_compressed.back(), text.size() });
        }
    }
    AssetStore store() const { return AssetStore(m_entries, GLOBAL, PAGES); }
    std::vector<AssetEntry>& entries() { return m_entries; }

    static constexpr std::array<std::string_view, 2> GLOBAL = { "'sha256-global1='", "'sha256-global2='" };
    static constexpr std::array<std::string_view, 1> ABOUT_HASHES = { "'sha256-about='" };
    static constexpr std::array<PageHashes, 1> PAGES = { { { "/about.html", ABOUT_HASHES } } };

private:
    // Appending to a deque leaves references to its earlier elements valid. A vector would move
    // its strings as it grows, and views of them would be left dangling.
    std::deque<std::string> m_keys, m_compressed, m_types;
    std::vector<AssetEntry> m_entries;
};

const FixtureStore& fixture()
{
    // Built on first use and kept for the rest of the run, so its strings and entries outlast the
    // stores that the tests make from it.
    static const FixtureStore store({
        { "/index.html", "<!doctype html><title>page</title>" },
        { "/about.html", "<p>about</p>" },
        { "/docs/index.html", "<p>docs</p>" },
        { "/assets/app.js", "console.log(1)" },
        { "/a b.js", "spaced" },
        { "/100%.js", "percent" },
    });
    return store;
}

std::string served_key(std::string_view path)
{
    auto resolved = fixture().store().resolve(path);
    return resolved.entry ? std::string(resolved.entry->key) : "(none)";
}

std::string policy_hash(std::string_view text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // Base64 turns the 32 digest bytes into 44 characters, and EVP_EncodeBlock adds a terminating
    // zero, so 64 bytes are enough and the result can be read as a C string.
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

std::string header(const AssetResponse& response, std::string_view name)
{
    for (const auto& [key, value] : response.headers) {
        if (key == name)
            return value;
    }
    // A visible marker lets a test tell a missing header from an empty one and reads clearly in a
    // failure message.
    return "(absent)";
}

} // namespace

TEST(AssetLookup, PathsMapToFilesAndEveryOtherPathToThePage)
{
    // A path is tried as it stands, then with ".html", then as a folder's index: "/docs" misses
    // twice before "/docs/index.html" matches. Escapes are decoded once, so "/100%25.js" finds the
    // key "/100%.js". Paths that match nothing, including encoded parent folders, end at
    // "/index.html".
    const std::pair<const char*, const char*> cases[] = {
        { "/", "/index.html" },
        { "", "/index.html" },
        { "/index.html", "/index.html" },
        { "/assets/app.js", "/assets/app.js" },
        { "assets/app.js", "/assets/app.js" },
        { "/assets/app.js/", "/assets/app.js" },
        { "/about", "/about.html" },
        { "/docs", "/docs/index.html" },
        { "/docs/", "/docs/index.html" },
        { "/a%20b.js", "/a b.js" },
        { "/100%25.js", "/100%.js" },
        { "/task", "/index.html" },
        { "/library/", "/index.html" },
        { "/assets/missing.png", "/index.html" },
        { "/%2e%2e/%2e%2e/etc/passwd", "/index.html" },
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(served_key(path), key) << path;

    auto resolved = fixture().store().resolve("/task");
    // Misses are listed in the order they were tried, and the fallback page is not one of them.
    EXPECT_EQ(resolved.misses, (std::vector<std::string> { "/task", "/task.html", "/task/index.html" }));
}

TEST(AssetStore, ReadsDecompressEveryTimeAndBrokenEntriesFail)
{
    AssetStore store = fixture().store();
    const AssetEntry* script = store.find("/assets/app.js");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(store.read(*script).value(), "console.log(1)");
    // The second read shows that the first left the entry usable.
    EXPECT_EQ(store.read(*script).value(), "console.log(1)");
    EXPECT_EQ(store.find("/assets/app"), nullptr);

    // Changing a copy leaves the shared fixture intact for other tests; the key stays, so the
    // error can name the asset.
    AssetEntry broken = *script;
    broken.compressed = "not brotli";
    auto failed = store.read(broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Failed to decompress embedded asset /assets/app.js");
}

TEST(AssetResponse, PagesCarryThePolicyWithTheirHashesAndOtherFilesDoNot)
{
    AssetStore store = fixture().store();
    AssetResponse page = respond_with_asset(store, "localhost", "/about");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<p>about</p>");
    EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
    const std::string policy = header(page, "Content-Security-Policy");
    // Fixes the order too: global hashes first, then the page's own. The closing semicolon shows
    // that no further source follows.
    EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' 'unsafe-eval' 'sha256-global1=' 'sha256-global2=' 'sha256-about=';"),
        std::string::npos)
        << policy;
    // A route of the interface is the page itself, with the page's own hashes.
    const std::string route_policy = header(respond_with_asset(store, "localhost", "/task"), "Content-Security-Policy");
    // Here the semicolon comes straight after the last global hash, so nothing was added for this
    // page.
    EXPECT_NE(route_policy.find("'sha256-global2=';"), std::string::npos) << route_policy;
    EXPECT_EQ(route_policy.find("'sha256-about='"), std::string::npos) << route_policy;

    AssetResponse script = respond_with_asset(store, "localhost", "/assets/app.js");
    EXPECT_EQ(header(script, "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(header(script, "Content-Security-Policy"), "(absent)");
}

TEST(AssetResponse, OtherHostsAndAStoreWithoutAPageAnswer404)
{
    // The fixture does have a page for "/", so it is the host alone that causes this 404.
    EXPECT_EQ(respond_with_asset(fixture().store(), "evil.example", "/").status, 404);
    AssetStore empty({}, {}, {});
    AssetResponse missing = respond_with_asset(empty, "localhost", "/task");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(header(missing, "Content-Type"), "text/plain; charset=utf-8");
}

TEST(EmbeddedAssets, TheCompiledInStoreIsSortedCompleteAndHashesTheShippedScripts)
{
    AssetStore store = embedded_asset_store();
    ASSERT_NE(store.find("/index.html"), nullptr);
    EXPECT_TRUE(std::is_sorted(store.entries().begin(), store.entries().end(),
        [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; }));
    for (const AssetEntry& entry : store.entries()) {
        EXPECT_TRUE(entry.key.starts_with('/')) << entry.key;
        // The recorded size must equal the decompressed length; a failed read becomes a short
        // placeholder text, so the loop goes on to the other entries.
        EXPECT_EQ(store.read(entry).value_or("(unreadable)").size(), entry.size) << entry.key;
        if (entry.key.ends_with(".js")) {
            EXPECT_TRUE(entry.content_type.starts_with("text/javascript")) << entry.key;
        }
    }

    // The global hashes admit the bridge script shipped beside the assets,
    // and at least one hash keeps inline scripts barred.
    const std::vector<std::string> hashes = store.hashes_for_page("/index.html");
    ASSERT_GE(hashes.size(), 1u);
    // The bridge script's hash has to come first. It covers the exact bytes, so changing the
    // script without renewing its hash fails here.
    EXPECT_EQ(hashes[0], policy_hash(embedded_global_script(BRIDGE_PAGE_SCRIPT)));
    EXPECT_TRUE(embedded_global_script("no such script").empty());
}
