/*
 * Serves one byte range of a source through a single buffer that is refilled only once everything
 * in it has been handed out. Both next and read_exact draw on take, which advances the buffer
 * position and the consumed count together, while skip advances them without reading. Each refill
 * starts at the range's offset plus the consumed count, so that count must always match what was
 * handed out or skipped.
 */
#include "zip/zip_range_reader.h"

#include "zip/zip_reasons.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace lumendesk::zip {

ZipRangeReader::ZipRangeReader(const ZipSource& source, std::uint64_t offset, std::uint64_t length,
    std::size_t piece_size)
    : m_source(source)
    , m_offset(offset)
    , m_length(length)
    , m_piece_size(piece_size)
{
    assert(piece_size > 0 && "ZipRangeReader needs a piece size");
}

Result<std::span<const std::byte>> ZipRangeReader::take(std::size_t limit)
{
    if (m_buffered_begin == m_buffered_end) {
        std::uint64_t unread = m_length - m_consumed;
        if (unread == 0)
            return std::span<const std::byte>();
        // The last refill is cut to what is left: with pieces of 128 bytes, a range of 300 is read
        // as 128, 128 and 44.
        auto size = static_cast<std::size_t>(std::min<std::uint64_t>(unread, m_piece_size));
        if (m_buffer.size() < size)
            m_buffer.resize(size);
        auto read = m_source.read_at(m_offset + m_consumed, std::span(m_buffer.data(), size));
        if (!read)
            return read.error();
        m_buffered_begin = 0;
        m_buffered_end = size;
    }
    std::size_t count = std::min(limit, m_buffered_end - m_buffered_begin);
    std::span<const std::byte> piece(m_buffer.data() + m_buffered_begin, count);
    m_buffered_begin += count;
    m_consumed += count;
    return piece;
}

Result<std::span<const std::byte>> ZipRangeReader::next()
{
    return take(m_piece_size);
}

VoidResult ZipRangeReader::read_exact(std::span<std::byte> out)
{
    while (!out.empty()) {
        auto piece = take(out.size());
        if (!piece)
            return piece.error();
        if (piece->empty())
            return invalid_archive(UNEXPECTED_END_OF_FILE);
        std::memcpy(out.data(), piece->data(), piece->size());
        out = out.subspan(piece->size());
    }
    return {};
}

VoidResult ZipRangeReader::skip(std::uint64_t count)
{
    if (count > remaining())
        return invalid_archive(UNEXPECTED_END_OF_FILE);
    std::uint64_t buffered = m_buffered_end - m_buffered_begin;
    if (count <= buffered) {
        m_buffered_begin += static_cast<std::size_t>(count);
        m_consumed += count;
        return {};
    }
    // The bytes past the buffer are not read at all; the next take refills from the new position.
    m_buffered_begin = m_buffered_end = 0;
    m_consumed += count;
    return {};
}

} // namespace lumendesk::zip
