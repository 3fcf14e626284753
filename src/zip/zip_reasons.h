#pragma once

#include "common/result.h"

#include <string_view>

namespace lumendesk::zip {

// The reader's reasons travel to the user inside the staging messages, so
// their wording is fixed: a broken archive, a feature we do not decode, or a
// bare checksum text for data that decoded but does not match its CRC-32.
inline constexpr std::string_view INVALID_ARCHIVE_PREFIX = "invalid Zip archive: ";
inline constexpr std::string_view UNSUPPORTED_ARCHIVE_PREFIX = "unsupported Zip archive: ";

inline constexpr std::string_view PASSWORD_REQUIRED = "Password required to decrypt file";
inline constexpr std::string_view METHOD_NOT_SUPPORTED = "Compression method not supported";
inline constexpr std::string_view MULTI_DISK_NOT_SUPPORTED = "Multi-disk archives are not supported";
inline constexpr std::string_view TOO_MANY_ENTRIES = "The archive has more entries than allowed";
inline constexpr std::string_view DECODER_MEMORY_TOO_LARGE = "Decoding the entry needs more memory than allowed";
inline constexpr std::string_view INVALID_CHECKSUM = "Invalid checksum";

inline constexpr std::string_view END_RECORD_NOT_FOUND = "Could not find the end of central directory record";
inline constexpr std::string_view CENTRAL_DIRECTORY_OUT_OF_RANGE = "The central directory lies outside the file";
inline constexpr std::string_view INVALID_ZIP64_END_RECORD = "Invalid ZIP64 end of central directory record";
inline constexpr std::string_view INVALID_CENTRAL_HEADER = "Invalid central directory file header";
inline constexpr std::string_view INVALID_ZIP64_EXTRA = "Invalid ZIP64 extra field";
inline constexpr std::string_view INVALID_LOCAL_HEADER = "Invalid local file header";
inline constexpr std::string_view ENTRY_DATA_OUT_OF_RANGE = "Entry data lies outside the file";
inline constexpr std::string_view UNEXPECTED_END_OF_FILE = "Unexpected end of file";
inline constexpr std::string_view INVALID_LZMA_HEADER = "Invalid LZMA header";

Error invalid_archive(std::string_view detail);
Error unsupported_archive(std::string_view detail);
// Compressed data that its decoder rejected or that ends too early.
Error corrupt_data(std::string_view method_name);

} // namespace lumendesk::zip
