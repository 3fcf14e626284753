/*
 * Builds ZIP archives in memory byte by byte and reads them back through the archive reader under
 * test. Entries are made first, with their checksum and size, then laid out as local headers,
 * central directory and end records, all in one growing string whose length serves as the current
 * file offset. Fields are written as the caller set them, without checks, so an entry can also
 * contradict its own data. The remaining helpers supply repeatable test data, raw deflate streams,
 * shell commands and a way to decode an entry while measuring the pieces it arrives in.
 */
#include "zip/zip_test_support.h"

#include "support/temp_home.h"

#include <zlib.h>

#include <cstdlib>
#include <numeric>

namespace lumendesk::testing::zip {

namespace {

// ZIP numbers are little-endian, so the low byte goes first: 0x1234 becomes 34 12. Bits above the
// sixteenth are dropped.
void put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value)
{
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

// A linear congruential step modulo 2^32. The low bits of such a state repeat after short cycles,
// and callers take the result modulo small numbers, so the lowest eight bits are shifted away.
std::uint32_t next_random(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

} // namespace

std::uint32_t crc_of(const std::string& data)
{
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

RawEntry stored_entry(const std::string& name, const std::string& data)
{
    RawEntry entry;
    entry.name = name;
    entry.data = data;
    entry.crc = crc_of(data);
    entry.uncompressed_size = data.size();
    return entry;
}

RawEntry compressed_entry(const std::string& name, std::uint16_t method, const std::string& compressed,
    const std::string& original)
{
    // The checksum and uncompressed size must come from the original, so the entry is first made
    // from it and only then gets the compressed bytes as its data.
    RawEntry entry = stored_entry(name, original);
    entry.method = method;
    entry.data = compressed;
    return entry;
}

std::string build_zip(const std::vector<RawEntry>& entries, const ArchiveLayout& layout)
{
    std::string out;
    std::vector<std::uint64_t> offsets;
    for (const RawEntry& entry : entries) {
        // Taken before the signature is written, because the central directory refers to the start
        // of the local header.
        offsets.push_back(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, entry.flags);
        put16(out, entry.method);
        put32(out, 0);
        put32(out, entry.crc);
        // Local headers carry the 32-bit sizes even in the ZIP64 layout; only the central
        // directory and the end records change with it.
        put32(out, static_cast<std::uint32_t>(entry.data.size()));
        put32(out, static_cast<std::uint32_t>(entry.uncompressed_size));
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += entry.data;
    }

    // The order may leave out or repeat an entry, and the counts in the end records follow it.
    // Each index must be below the number of entries, as it is used unchecked.
    std::vector<std::size_t> order = layout.central_order;
    if (order.empty()) {
        order.resize(entries.size());
        std::iota(order.begin(), order.end(), 0);
    }
    std::uint64_t directory_offset = out.size();
    for (std::size_t index : order) {
        const RawEntry& entry = entries[index];
        std::string extra;
        if (layout.zip64) {
            put16(extra, 0x0001);
            // Length of the payload that follows: three 64-bit values, 24 bytes. Here the
            // uncompressed size comes before the compressed one, the reverse of the fixed header
            // fields.
            put16(extra, 24);
            put64(extra, entry.uncompressed_size);
            put64(extra, entry.data.size());
            put64(extra, offsets[index]);
        }
        // All ones in a 32-bit field tells a reader to take the real value from the ZIP64 extra
        // field.
        auto field32 = [&](std::uint64_t value) { return layout.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value); };
        put32(out, 0x02014b50);
        put16(out, entry.made_by);
        put16(out, layout.zip64 ? 45 : 20);
        put16(out, entry.flags);
        put16(out, entry.method);
        put32(out, 0);
        put32(out, entry.crc);
        put32(out, field32(entry.data.size()));
        put32(out, field32(entry.uncompressed_size));
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        put16(out, static_cast<std::uint32_t>(extra.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, entry.external_attributes);
        put32(out, field32(offsets[index]));
        out += entry.name;
        out += extra;
    }
    // Must be measured before the end records are appended, or they would count as part of the
    // directory.
    std::uint64_t directory_size = out.size() - directory_offset;

    if (layout.zip64) {
        std::uint64_t record_offset = out.size();
        put32(out, 0x06064b50);
        // Size of the rest of this record, without the signature and this field: 2 + 2 + 4 + 4 + 4
        // * 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, layout.disk_number);
        put32(out, layout.disk_number);
        put64(out, order.size());
        put64(out, order.size());
        put64(out, directory_size);
        put64(out, directory_offset);
        // The locator sits between the ZIP64 record and the classic end record and points back to
        // the former.
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record_offset);
        put32(out, layout.zip64_total_disks);
    }
    put32(out, 0x06054b50);
    // With ZIP64 the classic record holds only all-ones markers, so the disk number appears in the
    // ZIP64 record alone.
    put16(out, layout.zip64 ? 0xFFFF : layout.disk_number);
    put16(out, layout.zip64 ? 0xFFFF : layout.disk_number);
    put16(out, layout.zip64 ? 0xFFFF : static_cast<std::uint32_t>(order.size()));
    put16(out, layout.zip64 ? 0xFFFF : static_cast<std::uint32_t>(order.size()));
    put32(out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory_size));
    put32(out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory_offset));
    put16(out, static_cast<std::uint32_t>(layout.comment.size()));
    out += layout.comment;
    return out;
}

std::string sample_data(std::size_t size, std::uint32_t seed)
{
    std::string out;
    // The last piece can overshoot by at most 47 bytes, since a random run has 48 and a text line
    // at most 30. The slack avoids a reallocation before the cut to the exact size.
    out.reserve(size + 64);
    std::uint32_t state = seed;
    while (out.size() < size) {
        std::uint32_t pick = next_random(state) % 4;
        if (pick == 0) {
            for (int i = 0; i < 48; ++i)
                out.push_back(static_cast<char>(next_random(state) & 0xFF));
        } else {
            out += "line " + std::to_string(next_random(state) % 1000) + ": the quick brown fox\n";
        }
    }
    out.resize(size);
    return out;
}

std::string random_bytes(std::size_t size, std::uint32_t seed)
{
    std::string out(size, '\0');
    std::uint32_t state = seed;
    for (char& c : out)
        c = static_cast<char>(next_random(state) & 0xFF);
    return out;
}

std::string deflate_raw(const std::string& data)
{
    z_stream stream {};
    // Negative window bits make zlib leave out its header and trailer.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // The bound is asked for after the initialisation because it depends on the chosen settings.
    // With that much room, a single call with Z_FINISH can complete the stream.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from the upper bound to the bytes really written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

bool have_tool(const std::string& name)
{
    return run_command("command -v " + shell_quote(name) + " >/dev/null 2>&1");
}

bool run_command(const std::string& command)
{
    // The result is a wait status, so it is zero only for a normal exit with code 0; death by a
    // signal counts as failure too.
    return std::system(command.c_str()) == 0;
}

// Nothing is special to the shell inside single quotes except the quote itself, which is written
// by closing the string, adding an escaped quote and opening it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

Result<lumendesk::zip::ZipArchive> read_archive_file(const std::filesystem::path& file)
{
    auto source = lumendesk::zip::open_zip_file(file);
    if (!source)
        return source.error();
    return lumendesk::zip::ZipArchive::read(std::move(*source));
}

Result<lumendesk::zip::ZipArchive> read_archive_bytes(const std::string& bytes)
{
    return lumendesk::zip::ZipArchive::read(lumendesk::zip::zip_source_from_bytes(std::as_bytes(std::span(bytes))));
}

Extracted extract(const lumendesk::zip::ZipArchive& archive, std::size_t index)
{
    Extracted result;
    auto reader = archive.open_entry(index);
    if (!reader) {
        // The piece counters stay zero when the entry cannot be opened.
        result.data = reader.error();
        return result;
    }
    std::string data;
    auto read = reader->read_to([&](std::span<const std::byte> piece) -> VoidResult {
        data.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        ++result.pieces;
        result.largest_piece = std::max(result.largest_piece, piece.size());
        return {};
    });
    if (!read)
        result.data = read.error();
    else
        result.data = data;
    return result;
}

std::string extract_text(const lumendesk::zip::ZipArchive& archive, std::size_t index)
{
    Extracted result = extract(archive, index);
    return result.data ? *result.data : result.data.error().message();
}

} // namespace lumendesk::testing::zip
