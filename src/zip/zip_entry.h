#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lumendesk::zip {

// Compression method numbers as stored in an archive.
inline constexpr std::uint16_t METHOD_STORED = 0;
inline constexpr std::uint16_t METHOD_DEFLATE = 8;
inline constexpr std::uint16_t METHOD_DEFLATE64 = 9;
inline constexpr std::uint16_t METHOD_BZIP2 = 12;
inline constexpr std::uint16_t METHOD_LZMA = 14;
inline constexpr std::uint16_t METHOD_ZSTANDARD = 93;
inline constexpr std::uint16_t METHOD_XZ = 95;
// Marks an AES-encrypted entry; the real method sits in its extra field.
inline constexpr std::uint16_t METHOD_AES = 99;

bool is_supported_method(std::uint16_t method);

// One entry of the central directory. Sizes and CRC-32 are the declared
// ones (after ZIP64 extension); what an entry really decodes to is counted
// by ZipEntryReader.
struct ZipEntry {
    // Position in central-directory order, counted from 0.
    std::size_t index = 0;
    // UTF-8: decoded as UTF-8 when flag bit 11 is set (invalid sequences
    // become U+FFFD), else from code page 437.
    std::string name;
    // The name's bytes exactly as stored.
    std::string raw_name;
    // The name ends with "/" (only a forward slash marks a folder).
    bool is_directory = false;
    std::uint16_t method = METHOD_STORED;
    std::uint16_t flags = 0;
    // Traditional, strong or AES encryption.
    bool encrypted = false;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    // Permission and type bits when the entry was made on a Unix system.
    std::optional<std::uint32_t> unix_mode;
};

} // namespace lumendesk::zip
