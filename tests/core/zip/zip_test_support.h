#pragma once

#include "zip/zip_archive.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumendesk::testing::zip {

// One entry as it is written into a hand-assembled archive: data holds the
// bytes exactly as stored (already compressed for other methods).
struct RawEntry {
    std::string name;
    std::string data;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t uncompressed_size = 0;
    // Unix host, version 3.0.
    std::uint16_t made_by = 0x031E;
    std::uint32_t external_attributes = 0;
};

// A stored entry with its real CRC-32.
RawEntry stored_entry(const std::string& name, const std::string& data);
// An entry whose data was compressed by a tool; crc and size describe the
// original data.
RawEntry compressed_entry(const std::string& name, std::uint16_t method, const std::string& compressed,
    const std::string& original);

struct ArchiveLayout {
    // Order of the central directory as indexes into the entries (default:
    // the order of the local headers).
    std::vector<std::size_t> central_order;
    // Writes the ZIP64 end records and moves sizes and offsets into ZIP64
    // extra fields.
    bool zip64 = false;
    std::uint16_t disk_number = 0;
    std::uint32_t zip64_total_disks = 1;
    std::string comment;
};

std::string build_zip(const std::vector<RawEntry>& entries, const ArchiveLayout& layout = {});

std::uint32_t crc_of(const std::string& data);

// Deterministic data: text lines mixed with pseudo-random runs, so that it
// compresses but not to nothing.
std::string sample_data(std::size_t size, std::uint32_t seed);
// Incompressible pseudo-random bytes.
std::string random_bytes(std::size_t size, std::uint32_t seed);

// Raw deflate (no zlib header), as ZIP method 8 stores it.
std::string deflate_raw(const std::string& data);

bool have_tool(const std::string& name);
// Runs a shell command line; true when it exits with status 0.
bool run_command(const std::string& command);
std::string shell_quote(const std::string& text);

Result<lumendesk::zip::ZipArchive> read_archive_file(const std::filesystem::path& file);
Result<lumendesk::zip::ZipArchive> read_archive_bytes(const std::string& bytes);

// Everything an entry decodes to, or the reader's error.
struct Extracted {
    Result<std::string> data = Error();
    std::size_t pieces = 0;
    std::size_t largest_piece = 0;
};
Extracted extract(const lumendesk::zip::ZipArchive& archive, std::size_t index);
// The whole data of an entry, or the error text of opening or reading it.
std::string extract_text(const lumendesk::zip::ZipArchive& archive, std::size_t index);

} // namespace lumendesk::testing::zip
