#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lumendesk {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageInfo {
    std::string_view name;
    SemanticVersion version;
    std::string_view package_name;
};

// The one window of the application. Settings not listed keep the neutral
// value: unset, empty or off.
struct WindowSettings {
    std::string_view label;
    std::string_view url;   // the page, served from the embedded assets
    std::string_view title; // empty
    int width = 0;          // inner size, logical pixels
    int height = 0;
    bool centered = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focused = true;
    bool focusable = true;
    bool decorated = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool zoom_hotkeys = false;
    bool incognito = false;
    bool drag_drop = true; // file drops are taken by the desktop layer
};

struct BuildSettings {
    std::string_view dev_url;
    std::string_view frontend_dist;
};

struct BundleSettings {
    std::array<std::string_view, 5> icons;
    std::array<std::string_view, 3> external_programs;
};

// The compiled-in configuration of the application; the running program
// cannot change it.
struct AppManifest {
    std::string_view product_name;
    std::string_view version_text;
    std::string_view identifier;
    WindowSettings main_window;
    BuildSettings build;
    BundleSettings bundle;
    bool global_api = true; // the global scripts go into every page
};

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

const AppManifest& app_manifest();

// Parses "MAJOR.MINOR.PATCH" (digits only, no leading "+" or "-"); none when
// the text is not of that form.
bool parse_semantic_version(std::string_view text, SemanticVersion& version);

} // namespace lumendesk
