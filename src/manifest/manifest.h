#pragma once

#include "host/window.h"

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
