#pragma once

#include "build_settings.h"

namespace lumendesk {

// The program's name and version, as the page, the skills and the HTTP user
// agent know it (its identifier, which names the per-user folders, is in
// common/paths.h).
inline constexpr const char* APP_NAME = "Lumendesk";
// A literal underneath, so the text ends in a null character.
inline constexpr const char* APP_VERSION = PROGRAM_VERSION.data();

} // namespace lumendesk
