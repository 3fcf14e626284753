/*
 * Holds the application's configuration as one compile-time constant and parses version texts of
 * three dot-separated numbers. app_manifest() returns a reference to that constant, so pointers to
 * it stay valid for the whole run.
 */
#include "manifest/manifest.h"

#include "build_settings.h"
#include "web_origin/own_origin.h"

#include <charconv>

namespace lumendesk {

namespace {

constexpr AppManifest MANIFEST = {
    .product_name = "Lumendesk",
    .version_text = PROGRAM_VERSION,
    .identifier = "com.quorvanta.lumendesk",
    .main_window = {
        .label = MAIN_WINDOW_LABEL,
        .url = OWN_START_URL,
        .title = "",
        .width = 1200,
        .height = 800,
    },
    .build = {
        .dev_url = "http://localhost:1420/",
        .frontend_dist = "../dist",
    },
    .bundle = {
        .icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" },
        .external_programs = { "../src-api/dist/lumendesk-api", "../src-api/dist/claude", "../src-api/dist/codex" },
    },
};

bool parse_number(std::string_view text, std::uint64_t& value)
{
    if (text.empty())
        return false;
    // from_chars takes no sign for an unsigned type and stops at the first non-digit, so the end
    // check refuses "1a"; a number beyond 64 bits comes back as an error.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

const AppManifest& app_manifest()
{
    return MANIFEST;
}

bool parse_semantic_version(std::string_view text, SemanticVersion& version)
{
    const auto first = text.find('.');
    if (first == std::string_view::npos)
        return false;
    const auto second = text.find('.', first + 1);
    if (second == std::string_view::npos)
        return false;
    SemanticVersion parsed;
    if (!parse_number(text.substr(0, first), parsed.major) || !parse_number(text.substr(first + 1, second - first - 1), parsed.minor)
        || !parse_number(text.substr(second + 1), parsed.patch))
        return false;
    // Assigned only after all three parts parsed, so a failure leaves the caller's version
    // unchanged.
    version = parsed;
    return true;
}

} // namespace lumendesk
