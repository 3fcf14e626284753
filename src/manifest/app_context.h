#pragma once

#include "assets/asset_store.h"
#include "manifest/manifest.h"

#include <string_view>
#include <vector>

namespace lumendesk {

// The permission grants and scopes of the page's facility commands. The
// facilities module fills in the table; until then it admits nothing.
struct PermissionGrants {};

// A script the desktop layer injects into the application's pages.
struct GlobalScript {
    std::string_view name;
    std::string_view source;
};

// Everything compiled into the program that the desktop layer needs to build
// the application: configuration, package information, the default window
// icon, the global scripts, the grants and the embedded web assets.
struct AppContext {
    const AppManifest* manifest = nullptr;
    PackageInfo package;
    std::string_view window_icon_png; // 256 × 256 RGBA, shown by the window and the tray
    std::vector<GlobalScript> global_scripts;
    PermissionGrants grants;
    AssetStore assets;
};

// The text of a global script compiled in beside the web assets, by name;
// empty when there is none.
using GlobalScriptLookup = std::string_view (*)(std::string_view name);

// Builds the context around the asset store and its global scripts. Fails
// only on a broken build (a version that does not parse, a missing global
// script), by throwing.
AppContext generate_context(AssetStore assets, GlobalScriptLookup scripts);

// The body of the context thread: the context for the store, returned whole.
AppContext build_context_on_thread(AssetStore assets, GlobalScriptLookup scripts);

} // namespace lumendesk
