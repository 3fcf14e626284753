#pragma once

#include "common/result.h"
#include "zip/zip_entry.h"
#include "zip/zip_source.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace lumendesk::zip {

// Receives an entry's decoded data piece by piece. An error stops the
// decoding and is handed back unchanged, which is how a caller enforces its
// own limits or reports a failed write.
using ZipSink = std::function<VoidResult(std::span<const std::byte>)>;

// Decodes the data of one entry. Made by ZipArchive::open_entry; shares the
// archive's source, so it may outlive the archive object.
class ZipEntryReader {
public:
    const ZipEntry& entry() const { return m_entry; }

    // Streams the whole decoded data into sink and then compares its CRC-32
    // with the declared one ("Invalid checksum" on a mismatch). Every piece
    // has reached the sink before the checksum is known, so a caller that
    // writes files must treat them as unverified until this returns.
    VoidResult read_to(const ZipSink& sink);

    // Bytes actually decoded so far (in the current or last read_to), not
    // the declared size.
    std::uint64_t bytes_produced() const { return m_bytes_produced; }

private:
    friend class ZipArchive;
    ZipEntryReader(std::shared_ptr<const ZipSource> source, ZipEntry entry, std::uint64_t data_offset)
        : m_source(std::move(source)), m_entry(std::move(entry)), m_data_offset(data_offset) {}

    std::shared_ptr<const ZipSource> m_source;
    ZipEntry m_entry;
    std::uint64_t m_data_offset;
    std::uint64_t m_bytes_produced = 0;
};

// A ZIP archive read through its central directory. Only single-disk
// archives are read; the entries keep central-directory order.
class ZipArchive {
public:
    // Reads the end records and the whole central directory. Refuses an
    // archive that declares more than max_entries entries before reading
    // any of them, so the entry table cannot be driven by a declared count.
    static Result<ZipArchive> read(std::unique_ptr<ZipSource> source,
        std::uint64_t max_entries = std::numeric_limits<std::uint64_t>::max());

    std::size_t entry_count() const { return m_entries.size(); }
    // index < entry_count().
    const ZipEntry& entry(std::size_t index) const;

    // Checks, in this order, encryption ("Password required to decrypt
    // file"), the method ("Compression method not supported") and the local
    // header, and returns a reader for the entry's data.
    Result<ZipEntryReader> open_entry(std::size_t index) const;

private:
    ZipArchive(std::shared_ptr<const ZipSource> source, std::vector<ZipEntry> entries)
        : m_source(std::move(source)), m_entries(std::move(entries)) {}

    std::shared_ptr<const ZipSource> m_source;
    std::vector<ZipEntry> m_entries;
};

} // namespace lumendesk::zip
