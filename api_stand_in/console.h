#pragma once

#include <string_view>

namespace lumendesk::api {

// One whole line on standard output (the shell records these in its log).
// Lines of concurrent requests never interleave.
void print_line(std::string_view line);
// One whole line on standard error, for problems.
void print_problem(std::string_view line);

} // namespace lumendesk::api
