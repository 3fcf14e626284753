/*
 * Calls write until the count written reaches the size, each time from the first byte not yet
 * taken; empty input succeeds without a system call.
 */
#include "common/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace lumendesk {

bool write_all(int fd, std::string_view bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

} // namespace lumendesk
