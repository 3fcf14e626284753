/*
 * Builds the archive in memory in one pass: each file's local header, name and bytes go to one
 * string, while its matching directory entry collects in a second. The directory is then appended
 * behind the last file and closed by the end record, which says where it starts. Entries keep the
 * order given, and no clock is read, so equal input gives equal bytes.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <cassert>
#include <cstdint>

namespace lumendesk::api {

namespace {

void put16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, uint32_t value)
{
    // Low half first, as ZIP numbers are little-endian: 0x04034b50 comes out as the bytes 50 4B 03
    // 04, which begin with "PK".
    put16(out, static_cast<uint16_t>(value & 0xFFFF));
    put16(out, static_cast<uint16_t>(value >> 16));
}

// 1 January 2026, 00:00 in MS-DOS form: a fixed time keeps packages identical.
constexpr uint16_t DOS_TIME = 0;
// Years since 1980 sit above bit 9, the month from bit 5, the day below: 46 * 512 + 32 + 1 =
// 23585.
constexpr uint16_t DOS_DATE = ((2026 - 1980) << 9) | (1 << 5) | 1;
constexpr uint16_t UTF8_NAMES = 1 << 11;

} // namespace

std::string make_stored_zip(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string archive;
    std::string directory;
    for (const auto& [name, bytes] : files) {
        assert(bytes.size() < 0xFFFFFFFFu && name.size() < 0xFFFFu && "entry too large for a plain ZIP");
        uint32_t crc = static_cast<uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        // Taken before the header is appended, so it points at the entry's signature. After a
        // first file "a.txt" of 3 bytes it is 30 + 5 + 3 = 38.
        uint32_t offset = static_cast<uint32_t>(archive.size());
        auto size = static_cast<uint32_t>(bytes.size());
        auto name_size = static_cast<uint16_t>(name.size());

        put32(archive, 0x04034b50);
        put16(archive, 10); // version needed: 1.0
        put16(archive, UTF8_NAMES);
        put16(archive, 0);  // stored
        put16(archive, DOS_TIME);
        put16(archive, DOS_DATE);
        put32(archive, crc);
        // Compressed and real size are equal because the bytes are stored as they are.
        put32(archive, size);
        put32(archive, size);
        put16(archive, name_size);
        put16(archive, 0);
        archive += name;
        archive += bytes;

        put32(directory, 0x02014b50);
        put16(directory, (3 << 8) | 10); // made by: Unix, 1.0
        put16(directory, 10);
        put16(directory, UTF8_NAMES);
        put16(directory, 0);
        put16(directory, DOS_TIME);
        put16(directory, DOS_DATE);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, name_size);
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        // The high half holds the Unix mode, a regular file with rw-r--r--; readers take it as
        // such because of the Unix mark in "made by".
        put32(directory, static_cast<uint32_t>(0100644) << 16);
        put32(directory, offset);
        directory += name;
    }
    auto directory_offset = static_cast<uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // The entry count is written twice, for this disk and for the whole archive, which are the
    // same here.
    put16(archive, static_cast<uint16_t>(files.size()));
    put16(archive, static_cast<uint16_t>(files.size()));
    put32(archive, static_cast<uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, 0);
    return archive;
}

} // namespace lumendesk::api
