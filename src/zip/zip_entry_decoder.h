#pragma once

#include "common/result.h"
#include "zip/zip_archive.h"
#include "zip/zip_entry.h"
#include "zip/zip_range_reader.h"

#include <cstdint>

namespace lumendesk::zip {

// The most memory one decoder may ask for (LZMA dictionaries, XZ). The
// largest presets of the usual tools need well under a quarter of it.
inline constexpr std::uint64_t MAX_DECODER_MEMORY = 256ull * 1024 * 1024;

// Decodes an entry's compressed bytes (all of input) with the entry's
// method and hands the decoded data to emit in pieces. Data after the end
// of a compressed stream is ignored. The method must be supported.
VoidResult decode_entry_data(const ZipEntry& entry, ZipRangeReader& input, const ZipSink& emit);

} // namespace lumendesk::zip
