#pragma once

#include "common/result.h"
#include "zip/zip_source.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lumendesk::zip {

// Reads one byte range of a source in buffered pieces, never past its end,
// so a decoder cannot wander into the next entry or the central directory.
class ZipRangeReader {
public:
    static constexpr std::size_t DEFAULT_PIECE_SIZE = 128 * 1024;

    // The range must lie inside the source (callers check it first).
    ZipRangeReader(const ZipSource& source, std::uint64_t offset, std::uint64_t length,
        std::size_t piece_size = DEFAULT_PIECE_SIZE);

    // The next piece of the range; empty once the range is used up. The
    // piece stays valid until the next call.
    Result<std::span<const std::byte>> next();

    // Fills out exactly from the range, across pieces.
    VoidResult read_exact(std::span<std::byte> out);
    VoidResult skip(std::uint64_t count);

    std::uint64_t remaining() const { return m_length - m_consumed; }

private:
    Result<std::span<const std::byte>> take(std::size_t limit);

    const ZipSource& m_source;
    std::uint64_t m_offset;
    std::uint64_t m_length;
    std::uint64_t m_consumed = 0;
    std::size_t m_piece_size;
    std::vector<std::byte> m_buffer;
    // The part of m_buffer read from the source but not handed out yet.
    std::size_t m_buffered_begin = 0;
    std::size_t m_buffered_end = 0;
};

} // namespace lumendesk::zip
