/*
 * Both printers build the text with its newline first, then write and flush it under one mutex
 * shared by the two streams, so each line appears at once.
 */
#include "console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace lumendesk::api {

namespace {

std::mutex s_console_mutex;

void write_line(std::FILE* stream, std::string_view line)
{
    std::string text(line);
    text.push_back('\n');
    std::lock_guard lock(s_console_mutex);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

void print_line(std::string_view line) { write_line(stdout, line); }
void print_problem(std::string_view line) { write_line(stderr, line); }

} // namespace lumendesk::api
