/*
 * Reads a ZIP archive backwards from its tail: the end record, or its ZIP64 counterpart, gives the
 * place and entry count of the central directory, which ZipArchive::read turns into a table of
 * ZipEntry values. No entry data is touched until open_entry checks one entry's local header and
 * works out where its data starts. The resulting ZipEntryReader then streams the decoded data to a
 * sink while counting it and computing its CRC-32. Archive and readers share ownership of one
 * source, and failures come back as error results, not exceptions raised here.
 */
#include "zip/zip_archive.h"

#include "common/paths.h"
#include "zip/cp437.h"
#include "zip/zip_entry_decoder.h"
#include "zip/zip_range_reader.h"
#include "zip/zip_source.h"
#include "zip/zip_reasons.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <string>

namespace lumendesk::zip {

namespace {

constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_END_RECORD_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;

constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t MAX_COMMENT_SIZE = 0xFFFF;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_RECORD_SIZE = 56;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;

constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
// A 32-bit header field holding this value has its real value in the ZIP64 extra field.
constexpr std::uint32_t ZIP64_MARK_32 = 0xFFFFFFFF;
constexpr std::uint16_t ZIP64_MARK_16 = 0xFFFF;

constexpr std::uint16_t FLAG_ENCRYPTED = 1 << 0;
constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 1 << 6;
constexpr std::uint16_t FLAG_UTF8_NAME = 1 << 11;

// Host numbers from the high byte of the central header's "made by" field. For these two, the
// upper half of the external attributes holds Unix mode bits.
constexpr std::uint8_t HOST_UNIX = 3;
constexpr std::uint8_t HOST_DARWIN = 19;

// ZIP numbers are little-endian; assembling them byte by byte works for any alignment and host
// byte order. Bytes 50 4b give 0x4b50. There is no bounds check, so the caller must ensure that at
// + 1 lies within bytes.
std::uint16_t u16_at(std::span<const std::byte> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) | std::to_integer<unsigned>(bytes[at + 1]) << 8);
}

std::uint32_t u32_at(std::span<const std::byte> bytes, std::size_t at)
{
    // The cast must come before the shift: a 16-bit value is promoted to signed int, where
    // shifting a high half of 0x8000 or more by 16 would not fit.
    return static_cast<std::uint32_t>(u16_at(bytes, at)) | static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16;
}

std::uint64_t u64_at(std::span<const std::byte> bytes, std::size_t at)
{
    // Widening comes first here too, since shifting a 32-bit value by 32 is undefined.
    return static_cast<std::uint64_t>(u32_at(bytes, at)) | static_cast<std::uint64_t>(u32_at(bytes, at + 4)) << 32;
}

struct CentralDirectory {
    std::uint64_t offset = 0;
    std::uint64_t entry_count = 0;
    // Central headers must end before this offset (the end records).
    std::uint64_t limit = 0;
};

// The fields that the end record and the ZIP64 end record share.
struct EndFields {
    // Both end-record parsers fill this struct by position, so reordering the members means
    // reordering their initialiser lists. The 64-bit type holds the narrower fields of the plain
    // end record as well.
    std::uint64_t disk = 0;
    std::uint64_t directory_disk = 0;
    std::uint64_t entries_on_disk = 0;
    std::uint64_t entry_count = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
};

// limit: where the end records begin, before which the directory must end.
Result<CentralDirectory> central_directory_of(const EndFields& fields, std::uint64_t limit)
{
    // A split archive names another disk, or keeps only some entries here.
    if (fields.disk != 0 || fields.directory_disk != 0 || fields.entries_on_disk != fields.entry_count)
        return unsupported_archive(MULTI_DISK_NOT_SUPPORTED);
    // ZipArchive::read later subtracts offset from limit, and relies on this check to keep that
    // from wrapping.
    if (!range_fits(fields.directory_offset, fields.directory_size, limit))
        return invalid_archive(CENTRAL_DIRECTORY_OUT_OF_RANGE);
    return CentralDirectory { fields.directory_offset, fields.entry_count, limit };
}

// The end record is the last thing in an archive but for its comment, so it
// lies within the last 64 KiB + 22 bytes. A signature whose comment reaches
// exactly to the end of the file wins; failing that, the last one whose
// comment fits (the file may carry trailing bytes).
std::optional<std::size_t> find_end_record(std::span<const std::byte> tail)
{
    // The scan runs from the end towards the start, so the first fallback stored is the last one
    // in the file, and later finds must not replace it.
    std::optional<std::size_t> fallback;
    // Needs a tail of at least END_RECORD_SIZE bytes, or the subtraction wraps;
    // locate_central_directory ensures this. The decrement happens in the condition, so the body
    // sees size - 22 down to 0. A 22-byte tail starts at 1 and tests only position 0.
    for (std::size_t at = tail.size() - END_RECORD_SIZE + 1; at-- > 0;) {
        if (u32_at(tail, at) != END_RECORD_SIGNATURE)
            continue;
        // In a 100-byte tail with a signature at 70, a comment length of 8 gives 70 + 22 + 8 =
        // 100, an exact match. Length 5 gives 97, a fallback with 3 trailing bytes, and length 20
        // gives 112, which is passed over.
        std::size_t end = at + END_RECORD_SIZE + u16_at(tail, at + 20);
        if (end == tail.size())
            return at;
        if (end < tail.size() && !fallback)
            fallback = at;
    }
    return fallback;
}

// Follows the locator to the ZIP64 end record. The caller has already matched the locator's
// signature and made sure that its 20 bytes lie before the end record.
Result<CentralDirectory> read_zip64_end(const ZipSource& source, std::uint64_t locator_position)
{
    std::array<std::byte, ZIP64_LOCATOR_SIZE> locator {};
    if (auto read = source.read_at(locator_position, locator); !read)
        return read.error();
    std::uint32_t locator_disk = u32_at(locator, 4);
    std::uint64_t record_offset = u64_at(locator, 8);
    std::uint32_t total_disks = u32_at(locator, 16);
    // A total of 0 is accepted as well as 1.
    if (locator_disk != 0 || total_disks > 1)
        return unsupported_archive(MULTI_DISK_NOT_SUPPORTED);
    // The record must end before the locator that points to it, which also rejects a wild offset
    // before anything is read there.
    if (!range_fits(record_offset, ZIP64_END_RECORD_SIZE, locator_position))
        return invalid_archive(INVALID_ZIP64_END_RECORD);

    std::array<std::byte, ZIP64_END_RECORD_SIZE> record {};
    if (auto read = source.read_at(record_offset, record); !read)
        return read.error();
    if (u32_at(record, 0) != ZIP64_END_RECORD_SIGNATURE)
        return invalid_archive(INVALID_ZIP64_END_RECORD);
    EndFields fields { u32_at(record, 16), u32_at(record, 20), u64_at(record, 24), u64_at(record, 32),
        u64_at(record, 40), u64_at(record, 48) };
    // The directory has to end before the ZIP64 record, which comes ahead of the plain end record,
    // so this limit is the tighter one.
    return central_directory_of(fields, record_offset);
}

Result<CentralDirectory> locate_central_directory(const ZipSource& source)
{
    std::uint64_t file_size = source.size();
    if (file_size < END_RECORD_SIZE)
        return invalid_archive(END_RECORD_NOT_FOUND);
    // At most 22 + 65535 = 65557 bytes, the farthest back an end record can begin when only its
    // comment follows; smaller files are read whole.
    auto tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, END_RECORD_SIZE + MAX_COMMENT_SIZE));
    std::vector<std::byte> tail(tail_size);
    std::uint64_t tail_offset = file_size - tail_size;
    if (auto read = source.read_at(tail_offset, tail); !read)
        return read.error();
    auto found = find_end_record(tail);
    if (!found)
        return invalid_archive(END_RECORD_NOT_FOUND);
    std::span<const std::byte> record = std::span<const std::byte>(tail).subspan(*found, END_RECORD_SIZE);
    std::uint64_t record_position = tail_offset + *found;

    // Without this guard the subtraction would wrap for an end record near the start of the file,
    // where no locator can fit.
    if (record_position >= ZIP64_LOCATOR_SIZE) {
        std::uint64_t locator_position = record_position - ZIP64_LOCATOR_SIZE;
        std::array<std::byte, 4> signature {};
        if (auto read = source.read_at(locator_position, signature); !read)
            return read.error();
        // The locator sits directly before the end record. Once its signature matches, the ZIP64
        // values are used whether or not the plain record's fields carry marks, and an error there
        // is final, with no return to the plain record.
        if (u32_at(signature, 0) == ZIP64_LOCATOR_SIGNATURE)
            return read_zip64_end(source, locator_position);
    }

    EndFields fields { u16_at(record, 4), u16_at(record, 6), u16_at(record, 8), u16_at(record, 10),
        u32_at(record, 12), u32_at(record, 16) };
    return central_directory_of(fields, record_position);
}

// Replaces the 32-bit fields that carry the ZIP64 mark by the values of the
// ZIP64 extra field, which holds exactly the marked ones, in this order.
VoidResult apply_zip64_extra(std::span<const std::byte> extra, std::uint32_t declared_uncompressed,
    std::uint32_t declared_compressed, std::uint32_t declared_offset, ZipEntry& entry)
{
    // The extra field is a run of blocks, each with a 2-byte id, a 2-byte size and then its data.
    // A 5-byte block of another id at position 0 moves at to 4 and then to 9.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        std::uint16_t id = u16_at(extra, at);
        std::size_t size = u16_at(extra, at + 2);
        at += 4;
        // A damaged tail of the extra field is ignored, as archivers do;
        // it only matters when a needed ZIP64 value is missing.
        if (size > extra.size() - at)
            break;
        if (id == ZIP64_EXTRA_ID) {
            std::span<const std::byte> field = extra.subspan(at, size);
            std::size_t used = 0;
            // Takes the next 8 bytes of the block and advances used. The conditions below call it
            // only for marked fields, so unmarked ones use up no bytes. With uncompressed size and
            // offset marked but compressed size 1000, bytes 0-7 become the uncompressed size,
            // bytes 8-15 the offset, and 1000 stays.
            auto take = [&](std::uint64_t& value) {
                if (used + 8 > field.size())
                    return false;
                value = u64_at(field, used);
                used += 8;
                return true;
            };
            if (declared_uncompressed == ZIP64_MARK_32 && !take(entry.uncompressed_size))
                return invalid_archive(INVALID_ZIP64_EXTRA);
            if (declared_compressed == ZIP64_MARK_32 && !take(entry.compressed_size))
                return invalid_archive(INVALID_ZIP64_EXTRA);
            if (declared_offset == ZIP64_MARK_32 && !take(entry.local_header_offset))
                return invalid_archive(INVALID_ZIP64_EXTRA);
            // The first ZIP64 block settles the matter; later blocks are not looked at.
            return {};
        }
        at += size;
    }
    return {};
}

// Parses one header and leaves the reader at the start of the next, so name, extra field and
// comment must be consumed in stored order and in full, even where their content is not used.
Result<ZipEntry> read_central_header(ZipRangeReader& directory, std::size_t index)
{
    std::array<std::byte, CENTRAL_HEADER_SIZE> header {};
    if (directory.remaining() < header.size())
        return invalid_archive(INVALID_CENTRAL_HEADER);
    if (auto read = directory.read_exact(header); !read)
        return read.error();
    if (u32_at(header, 0) != CENTRAL_HEADER_SIGNATURE)
        return invalid_archive(INVALID_CENTRAL_HEADER);

    std::uint16_t made_by = u16_at(header, 4);
    ZipEntry entry;
    entry.index = index;
    entry.flags = u16_at(header, 8);
    entry.method = u16_at(header, 10);
    entry.crc32 = u32_at(header, 16);
    std::uint32_t compressed = u32_at(header, 20);
    std::uint32_t uncompressed = u32_at(header, 24);
    std::size_t name_size = u16_at(header, 28);
    std::size_t extra_size = u16_at(header, 30);
    std::size_t comment_size = u16_at(header, 32);
    std::uint32_t external_attributes = u32_at(header, 38);
    std::uint32_t offset = u32_at(header, 42);
    entry.compressed_size = compressed;
    entry.uncompressed_size = uncompressed;
    entry.local_header_offset = offset;

    // Checked before the buffers are sized, so the lengths are known to fit the remaining
    // directory. Three 16-bit lengths add up to at most 196605, which cannot overflow.
    if (directory.remaining() < name_size + extra_size + comment_size)
        return invalid_archive(INVALID_CENTRAL_HEADER);
    entry.raw_name.resize(name_size);
    if (auto read = directory.read_exact(std::as_writable_bytes(std::span(entry.raw_name))); !read)
        return read.error();
    std::vector<std::byte> extra(extra_size);
    if (auto read = directory.read_exact(extra); !read)
        return read.error();
    if (auto skipped = directory.skip(comment_size); !skipped)
        return skipped.error();

    // Must follow the assignment of the 32-bit values above, because it overwrites just the marked
    // ones.
    if (auto applied = apply_zip64_extra(extra, uncompressed, compressed, offset, entry); !applied)
        return applied.error();

    entry.name = (entry.flags & FLAG_UTF8_NAME) ? lossy_utf8(entry.raw_name) : decode_cp437(entry.raw_name);
    // The emptiness test comes first because back() on an empty string is undefined.
    entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
    entry.encrypted = (entry.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) || entry.method == METHOD_AES;
    auto host = static_cast<std::uint8_t>(made_by >> 8);
    // Attributes of 0x81A40000 give mode 0x81A4, octal 100644: a regular file with permissions
    // 644. For other hosts unix_mode stays empty.
    if (host == HOST_UNIX || host == HOST_DARWIN)
        entry.unix_mode = external_attributes >> 16;
    return entry;
}

} // namespace

// open_entry uses this as its gate to decode_entry_data, so a method added here needs a decoder
// there. METHOD_AES is absent because open_entry reports such entries as encrypted first.
bool is_supported_method(std::uint16_t method)
{
    switch (method) {
    case METHOD_STORED:
    case METHOD_DEFLATE:
    case METHOD_DEFLATE64:
    case METHOD_BZIP2:
    case METHOD_LZMA:
    case METHOD_ZSTANDARD:
    case METHOD_XZ:
        return true;
    default:
        return false;
    }
}

// Takes ownership of source, which must not be null. A single bad header fails the whole read; no
// partial archive is returned.
Result<ZipArchive> ZipArchive::read(std::unique_ptr<ZipSource> source, std::uint64_t max_entries)
{
    assert(source && "ZipArchive::read needs a source");
    auto directory = locate_central_directory(*source);
    if (!directory)
        return directory.error();
    if (directory->entry_count > max_entries)
        return unsupported_archive(TOO_MANY_ENTRIES);

    // Each entry takes at least one fixed-size header, so a declared count
    // that the bytes there cannot hold is refused before any entry is read;
    // the table then grows only with entries actually found.
    std::uint64_t room = (directory->limit - directory->offset) / CENTRAL_HEADER_SIZE;
    // With 460 bytes between offset and limit there is room for 10 headers, so a declared count of
    // 11 is refused.
    if (directory->entry_count > room)
        return invalid_archive(INVALID_CENTRAL_HEADER);
    std::vector<ZipEntry> entries;
    // The reservation is only a head start, capped at 4096 entries; larger tables grow as headers
    // are parsed.
    entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(directory->entry_count, 4096)));

    // The reader spans everything up to limit, not just the declared directory size; the entry
    // count decides where parsing stops.
    ZipRangeReader reader(*source, directory->offset, directory->limit - directory->offset);
    for (std::uint64_t index = 0; index < directory->entry_count; ++index) {
        auto entry = read_central_header(reader, static_cast<std::size_t>(index));
        if (!entry)
            return entry.error();
        entries.push_back(std::move(*entry));
    }
    // The source changes from unique to shared ownership here, which lets entry readers keep it
    // alive after the archive is gone.
    return ZipArchive(std::shared_ptr<const ZipSource>(std::move(source)), std::move(entries));
}

const ZipEntry& ZipArchive::entry(std::size_t index) const
{
    assert(index < m_entries.size() && "ZipArchive::entry index out of range");
    return m_entries[index];
}

Result<ZipEntryReader> ZipArchive::open_entry(std::size_t index) const
{
    const ZipEntry& found = entry(index);
    if (found.encrypted)
        return unsupported_archive(PASSWORD_REQUIRED);
    if (!is_supported_method(found.method))
        return unsupported_archive(METHOD_NOT_SUPPORTED);

    std::uint64_t file_size = m_source->size();
    if (!range_fits(found.local_header_offset, LOCAL_HEADER_SIZE, file_size))
        return invalid_archive(INVALID_LOCAL_HEADER);
    std::array<std::byte, LOCAL_HEADER_SIZE> header {};
    if (auto read = m_source->read_at(found.local_header_offset, header); !read)
        return read.error();
    if (u32_at(header, 0) != LOCAL_HEADER_SIGNATURE)
        return invalid_archive(INVALID_LOCAL_HEADER);
    // The local name and extra field may differ from the central ones; only
    // their lengths matter here, to find where the data begins.
    std::uint64_t data_offset = found.local_header_offset + LOCAL_HEADER_SIZE + u16_at(header, 26) + u16_at(header, 28);
    // The data length comes from the central directory, as the local header's own sizes are not
    // read. A local header at 1000 with an 8-byte name and 28 extra bytes puts the data at 1000 +
    // 30 + 8 + 28 = 1066.
    if (!range_fits(data_offset, found.compressed_size, file_size))
        return invalid_archive(ENTRY_DATA_OUT_OF_RANGE);
    return ZipEntryReader(m_source, found, data_offset);
}

VoidResult ZipEntryReader::read_to(const ZipSink& sink)
{
    // Resetting the count, the CRC and the input range on each call lets read_to run again from
    // the start of the data.
    m_bytes_produced = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    // Wraps the caller's sink so that each piece is hashed and counted before being passed on. A
    // piece that the sink refuses is therefore still included in bytes_produced.
    ZipSink checked = [&](std::span<const std::byte> piece) -> VoidResult {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
        m_bytes_produced += piece.size();
        return sink(piece);
    };
    ZipRangeReader input(*m_source, m_data_offset, m_entry.compressed_size);
    if (auto decoded = decode_entry_data(m_entry, input, checked); !decoded)
        return decoded;
    // Reached only when decoding succeeded, so a decoder or sink error takes precedence over a
    // checksum mismatch. An entry that yields no data keeps the initial CRC of 0 and must declare
    // 0.
    if (crc != m_entry.crc32)
        return Error(std::string(INVALID_CHECKSUM));
    return {};
}

} // namespace lumendesk::zip
