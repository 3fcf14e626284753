#include "common/atomic_file.h"

#include "common/paths.h"
#include "common/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumendesk {

VoidResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                             const std::filesystem::path& temporary, mode_t mode)
{
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return Error("Failed to write " + path_text(temporary) + ": " + std::strerror(errno));
    if (!write_all(fd, bytes)) {
        int saved = errno;
        ::close(fd);
        return Error("Failed to write " + path_text(temporary) + ": " + std::strerror(saved));
    }
    if (::fsync(fd) != 0) {
        int saved = errno;
        ::close(fd);
        return Error("Failed to write " + path_text(temporary) + ": " + std::strerror(saved));
    }
    if (::close(fd) != 0)
        return Error("Failed to write " + path_text(temporary) + ": " + std::strerror(errno));
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        return Error("Failed to rename " + path_text(temporary) + " to " + path_text(target) + ": " + std::strerror(errno));
    return {};
}

VoidResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode)
{
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    return write_file_atomic(target, bytes, temporary, mode);
}

} // namespace lumendesk
