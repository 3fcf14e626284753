#include "common/whole_file.h"

#include "common/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumendesk {

Result<std::string> read_whole_file(const std::filesystem::path& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid())
        return Error(std::strerror(errno));
    // A regular file is read straight into text of its size (a registry of
    // 20,000 skills is 22 MB: growing the text 64 KiB at a time cost most of
    // its read); the reading goes on to the end all the same, should the
    // file have grown meanwhile. Anything else starts with no size.
    struct stat info {};
    size_t expected = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
    // One byte more than expected, so that the read which finds the end
    // finds room.
    std::string text(expected > 0 ? expected + 1 : 65536, '\0');
    size_t used = 0;
    while (true) {
        if (used == text.size())
            text.resize(text.size() * 2);
        ssize_t n = ::read(fd.get(), text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error(std::strerror(errno));
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    text.resize(used);
    return text;
}

} // namespace lumendesk
