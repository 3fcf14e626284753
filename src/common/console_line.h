#pragma once

#include <ostream>
#include <string_view>

namespace lumendesk {

// Writes the text and a line feed in one piece and flushes, so lines from
// the main thread and a background task do not tear into each other and
// nothing is lost when the program ends.
void write_console_line(std::ostream& stream, std::string_view line);

} // namespace lumendesk
