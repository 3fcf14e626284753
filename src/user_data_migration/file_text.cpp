/*
 * Reads a file into a string in blocks until end of file, so an empty file gives an empty string
 * and not an error.
 */
#include "user_data_migration/file_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumendesk {

Result<std::string> read_whole_file(const std::filesystem::path& file)
{
    // O_NONBLOCK: a FIFO in place of the file fails instead of stalling the start.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Error(std::strerror(errno));
    std::string text;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may overwrite errno, so the reason for the failed read is kept before the
            // descriptor is released.
            int saved = errno;
            ::close(fd);
            return Error(std::strerror(saved));
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

} // namespace lumendesk
