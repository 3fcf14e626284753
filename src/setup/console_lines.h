#pragma once

#include <functional>
#include <string>

namespace lumendesk {

// The two console streams, one line per call (the line end is added), so
// tests can tell what went to which stream.
struct ConsoleLines {
    std::function<void(const std::string&)> out;
    std::function<void(const std::string&)> err;
};

// Standard output and standard error of the process, flushed per line.
ConsoleLines process_console();

} // namespace lumendesk
