#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace lumendesk::zip {

// Random-access bytes that an archive is read from. A read either fills the
// whole buffer or fails, so callers never handle short reads.
class ZipSource {
public:
    virtual ~ZipSource() = default;

    virtual std::uint64_t size() const = 0;
    // Fails with the system's reason, or with an "invalid Zip archive"
    // reason when the range runs past the end of the bytes.
    virtual VoidResult read_at(std::uint64_t offset, std::span<std::byte> out) const = 0;
};

// Opens a regular file for reading. The error is the system's reason alone
// (a folder, a pipe or a device is refused: the reader needs to seek).
Result<std::unique_ptr<ZipSource>> open_zip_file(const std::filesystem::path& path);

// A private copy of bytes already in memory.
std::unique_ptr<ZipSource> zip_source_from_bytes(std::span<const std::byte> bytes);

// Whether length bytes from offset lie inside a source of size bytes,
// without overflowing.
inline bool range_fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

} // namespace lumendesk::zip
