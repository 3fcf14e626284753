#include "build_settings.h"
#include "bridge/bridge_channel.h"
#include "manifest/app_context.h"
#include "manifest/manifest.h"
#include "manifest/window_icon.h"
#include "web_bundle/embedded_assets.h"

#include <gtest/gtest.h>

using namespace lumendesk;

TEST(Manifest, DeclaresTheOneWindowAndTheIdentity)
{
    const AppManifest& manifest = app_manifest();
    EXPECT_EQ(manifest.product_name, "Lumendesk");
    EXPECT_EQ(manifest.version_text, PROGRAM_VERSION);
    EXPECT_EQ(manifest.identifier, "com.quorvanta.lumendesk");
    const WindowSettings& window = manifest.main_window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "lumendesk://localhost/");
    EXPECT_EQ(window.title, "");
    EXPECT_EQ(window.width, 1200);
    EXPECT_EQ(window.height, 800);
    EXPECT_FALSE(window.centered);
    EXPECT_TRUE(window.resizable && window.decorated && window.visible && window.closable);
    EXPECT_FALSE(window.always_on_top || window.fullscreen || window.maximized || window.skip_taskbar);
    EXPECT_EQ(manifest.bundle.external_programs[0], "../src-api/dist/lumendesk-api");
}

TEST(Manifest, VersionsParseOnlyInTheirThreeNumberForm)
{
    SemanticVersion version;
    ASSERT_TRUE(parse_semantic_version("1.6.16", version));
    EXPECT_EQ(version, (SemanticVersion { 1, 6, 16 }));
    for (const char* bad : { "", "1.6", "1.6.16.1", "1..16", "v1.6.16", "1.6.-1", "1.6.16 ", "+1.6.16" })
        EXPECT_FALSE(parse_semantic_version(bad, version)) << bad;
}

TEST(AppContext, CarriesPackageInformationScriptsAndTheStore)
{
    AppContext context = generate_context(AssetStore({}, {}, {}), embedded_global_script);
    EXPECT_EQ(context.manifest, &app_manifest());
    EXPECT_EQ(context.package.name, "Lumendesk");
    EXPECT_EQ(context.package.package_name, "lumendesk");
    EXPECT_EQ(context.package.version, (SemanticVersion { 1, 6, 16 }));
    ASSERT_EQ(context.global_scripts.size(), 1u);
    const std::string_view page = context.global_scripts[0].source;
    EXPECT_NE(page.find("__LUMENDESK_IPC__"), std::string_view::npos);
    EXPECT_NE(page.find("messageHandlers.lumendeskIpc"), std::string_view::npos);
    // The shipped script has the place the token goes into.
    const std::string token(BRIDGE_TOKEN_BYTES * 2, 'a');
    EXPECT_NE(bridge_page_script(page, token).find("'" + token + "'"), std::string::npos);
    EXPECT_EQ(context.window_icon_png, default_window_icon_png());
}

// The whole PNG is compiled in: signature, a header of 256 × 256 pixels at
// 8-bit RGBA, and the closing chunk.
TEST(WindowIcon, IsTheWhole256PixelRgbaPng)
{
    const std::string_view png = default_window_icon_png();
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(png[at]); };
    const auto big_endian = [&](std::size_t at) { return (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3); };
    EXPECT_EQ(big_endian(16), 256);
    EXPECT_EQ(big_endian(20), 256);
    EXPECT_EQ(byte(24), 8); // bits per channel
    EXPECT_EQ(byte(25), 6); // colour type: RGB with alpha
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}
