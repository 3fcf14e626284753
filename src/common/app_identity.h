#pragma once

#include "build_settings.h"

#include <string_view>

namespace lumendesk {

// The program's name, version and identifier, as the page, the skills, the
// HTTP user agent and the per-user folders know it.
inline constexpr const char* APP_NAME = "Lumendesk";
// A literal underneath, so the text ends in a null character.
inline constexpr const char* APP_VERSION = PROGRAM_VERSION.data();
inline constexpr std::string_view APP_IDENTIFIER = "com.quorvanta.lumendesk";

} // namespace lumendesk
