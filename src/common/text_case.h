#pragma once

#include <string>
#include <string_view>

namespace lumendesk {

// Full Unicode case mapping of UTF-8 text, independent of the user's locale
// ("ß" upper-cases to "SS", "İ" lower-cases to "i̇"). Ill-formed bytes come out
// as U+FFFD.
std::string unicode_upper(std::string_view text);
std::string unicode_lower(std::string_view text);

// Lower-cases the letters A to Z and nothing else, whatever the locale; for
// protocol names (schemes, hosts, header names) and fixed markers.
std::string ascii_lower(std::string_view text);

} // namespace lumendesk
