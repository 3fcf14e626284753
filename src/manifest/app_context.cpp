/*
 * Gathers the compiled-in manifest, version, icon, scripts and assets into one AppContext. The
 * version and the global scripts are checked first, so a bad build throws before the context is
 * put together.
 */
#include "manifest/app_context.h"

#include "bridge/bridge_channel.h"
#include "manifest/window_icon.h"

#include <stdexcept>
#include <string>

namespace lumendesk {

AppContext generate_context(AssetStore assets, GlobalScriptLookup scripts)
{
    const AppManifest& manifest = app_manifest();
    SemanticVersion version;
    if (!parse_semantic_version(manifest.version_text, version))
        throw std::logic_error("the compiled-in version " + std::string(manifest.version_text) + " does not parse");

    std::vector<GlobalScript> global_scripts;
    for (std::string_view name : { BRIDGE_PAGE_SCRIPT }) {
        std::string_view source = scripts(name);
        if (source.empty())
            throw std::logic_error("the global script " + std::string(name) + " is not compiled in");
        // Only views are stored, so the text that the lookup returns must outlive the context.
        global_scripts.push_back({ name, source });
    }
    return AppContext {
        .manifest = &manifest,
        .package = { .name = manifest.product_name, .version = version, .package_name = "lumendesk" },
        .window_icon_png = default_window_icon_png(),
        .global_scripts = std::move(global_scripts),
        .grants = {},
        .assets = std::move(assets),
    };
}

AppContext build_context_on_thread(AssetStore assets, GlobalScriptLookup scripts)
{
    // Nothing is caught here: a std::logic_error from generate_context leaves this function, and
    // the code that runs the thread has to deal with it.
    return generate_context(std::move(assets), scripts);
}

} // namespace lumendesk
