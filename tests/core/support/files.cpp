/*
 * Reads and writes whole files in binary mode, so that NUL bytes and line ends pass unchanged.
 */
#include "support/temp_home.h"

#include <fstream>
#include <sstream>

namespace lumendesk::testing {

std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const std::filesystem::path& file, const std::string& text)
{
    // Lets tests name deep paths without making the folders first.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace lumendesk::testing
