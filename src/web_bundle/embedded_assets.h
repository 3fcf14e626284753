#pragma once

#include "assets/asset_store.h"

#include <string_view>

namespace lumendesk {

// The web interface compiled into the program (generated at build time from
// the web build's output, or from the placeholder page when there is none).
AssetStore embedded_asset_store();

// The text of one of the desktop layer's global scripts compiled in beside the
// assets (their hashes are the store's global hashes); empty when unknown.
std::string_view embedded_global_script(std::string_view name);

} // namespace lumendesk
