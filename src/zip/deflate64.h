#pragma once

#include "common/result.h"
#include "zip/zip_archive.h"
#include "zip/zip_range_reader.h"

namespace lumendesk::zip {

// Decodes a raw Deflate64 stream (the "enhanced deflate" of ZIP method 9):
// deflate with a 64 KiB window, length code 285 standing for 3 plus 16
// extra bits, and distance codes 30 and 31 reaching back up to 64 KiB.
// The decoded data goes to emit in pieces; bytes after the final block are
// ignored.
VoidResult inflate_deflate64(ZipRangeReader& input, const ZipSink& emit);

} // namespace lumendesk::zip
