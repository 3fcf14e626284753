/*
 * Provides the two kinds of byte source, one reading an open file by descriptor and one holding
 * its own copy of bytes in memory. Both check a read against the size with range_fits before
 * touching any data and report the same reason when it does not fit. The file's size is taken
 * once, when it is opened, so a file that shrinks later is noticed only by a read that comes up
 * empty.
 */
#include "zip/zip_source.h"

#include "zip/zip_reasons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace lumendesk::zip {

namespace {

Error system_reason(int code)
{
    return Error(std::error_code(code, std::system_category()).message());
}

class FileSource final : public ZipSource {
public:
    FileSource(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    ~FileSource() override { ::close(m_fd); }
    // The descriptor has one owner; a copy would close it a second time.
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const override { return m_size; }

    VoidResult read_at(std::uint64_t offset, std::span<std::byte> out) const override
    {
        if (!range_fits(offset, out.size(), m_size))
            return invalid_archive(UNEXPECTED_END_OF_FILE);
        std::size_t done = 0;
        while (done < out.size()) {
            // pread may return fewer bytes than asked, hence the loop. It takes its offset as an
            // argument and leaves the descriptor's position alone, so reads do not depend on each
            // other's order.
            ssize_t got = ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return system_reason(errno);
            }
            // The file shrank after it was opened.
            if (got == 0)
                return invalid_archive(UNEXPECTED_END_OF_FILE);
            done += static_cast<std::size_t>(got);
        }
        return {};
    }

private:
    int m_fd;
    std::uint64_t m_size;
};

class MemorySource final : public ZipSource {
public:
    explicit MemorySource(std::span<const std::byte> bytes) : m_bytes(bytes.begin(), bytes.end()) {}

    std::uint64_t size() const override { return m_bytes.size(); }

    VoidResult read_at(std::uint64_t offset, std::span<std::byte> out) const override
    {
        if (!range_fits(offset, out.size(), m_bytes.size()))
            return invalid_archive(UNEXPECTED_END_OF_FILE);
        // An empty span may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!out.empty())
            std::memcpy(out.data(), m_bytes.data() + offset, out.size());
        return {};
    }

private:
    std::vector<std::byte> m_bytes;
};

} // namespace

Result<std::unique_ptr<ZipSource>> open_zip_file(const std::filesystem::path& path)
{
    // Non-blocking so that opening a named pipe cannot hang; it is refused
    // below like any other file that is not a regular one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return system_reason(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first because close may overwrite errno.
        int code = errno;
        ::close(fd);
        return system_reason(code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return system_reason(S_ISDIR(info.st_mode) ? EISDIR : ESPIPE);
    }
    return std::unique_ptr<ZipSource>(std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(info.st_size)));
}

std::unique_ptr<ZipSource> zip_source_from_bytes(std::span<const std::byte> bytes)
{
    return std::make_unique<MemorySource>(bytes);
}

} // namespace lumendesk::zip
