/*
 * Builds the printers for standard output and standard error; std::endl flushes after each line.
 */
#include "setup/console_lines.h"

#include <iostream>

namespace lumendesk {

ConsoleLines process_console()
{
    return {
        [](const std::string& line) { std::cout << line << std::endl; },
        [](const std::string& line) { std::cerr << line << std::endl; },
    };
}

} // namespace lumendesk
