#pragma once

#include <string>
#include <string_view>

namespace lumendesk::zip {

// Decodes bytes of code page 437 (the ZIP format's default for names) into
// UTF-8. The lower half is taken as ASCII, as archivers do in practice.
std::string decode_cp437(std::string_view bytes);

} // namespace lumendesk::zip
