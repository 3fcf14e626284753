/*
 * Joins the text and its line feed in one buffer, so the stream gets a single write before the
 * flush.
 */
#include "common/console_line.h"

#include <string>

namespace lumendesk {

void write_console_line(std::ostream& stream, std::string_view line)
{
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    stream.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    stream.flush();
}

} // namespace lumendesk
