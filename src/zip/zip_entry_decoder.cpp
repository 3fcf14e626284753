#include "zip/zip_entry_decoder.h"

#include "zip/deflate64.h"
#include "zip/zip_reasons.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumendesk::zip {

namespace {

constexpr std::size_t OUTPUT_PIECE_SIZE = 128 * 1024;
constexpr std::size_t LZMA_PROPERTIES_SIZE = 5;
// lc, lp and pb are packed into one byte as (pb * 5 + lp) * 9 + lc.
constexpr unsigned LZMA_PROPERTY_BYTE_LIMIT = 9 * 5 * 5;
// log2 of the largest Zstandard window accepted, well inside the memory cap.
constexpr int ZSTD_WINDOW_LOG_MAX = 27;

Error out_of_memory()
{
    return Error(std::error_code(ENOMEM, std::system_category()).message());
}

// What one call of a streaming decoder did.
struct Step {
    Step(std::size_t consumed_bytes, std::size_t produced_bytes) : consumed(consumed_bytes), produced(produced_bytes) {}

    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool finished = false;
    std::optional<Error> failure;
};

// Drives a streaming decoder: feeds it the entry's compressed bytes piece by
// piece and passes on whatever it produces. `last` tells the decoder that no
// input follows the pending bytes. A decoder that makes no progress although
// it has input, or once all input is used up, was given a damaged or
// truncated stream; checking for that here keeps every loop finite.
template <typename Decode>
VoidResult pump(ZipRangeReader& input, const ZipSink& emit, std::string_view method_name, Decode&& decode)
{
    std::vector<std::byte> output(OUTPUT_PIECE_SIZE);
    std::span<const std::byte> pending;
    for (;;) {
        if (pending.empty() && input.remaining() > 0) {
            auto piece = input.next();
            if (!piece)
                return piece.error();
            pending = *piece;
        }
        bool last = input.remaining() == 0;
        Step step = decode(pending, std::span<std::byte>(output), last);
        if (step.failure)
            return *step.failure;
        pending = pending.subspan(step.consumed);
        if (step.produced > 0) {
            if (auto sent = emit(std::span<const std::byte>(output.data(), step.produced)); !sent)
                return sent;
        }
        if (step.finished)
            return {};
        if (step.consumed == 0 && step.produced == 0 && (last || !pending.empty()))
            return corrupt_data(method_name);
    }
}

VoidResult copy_stored(ZipRangeReader& input, const ZipSink& emit)
{
    for (;;) {
        auto piece = input.next();
        if (!piece)
            return piece.error();
        if (piece->empty())
            return {};
        if (auto sent = emit(*piece); !sent)
            return sent;
    }
}

VoidResult inflate_deflate(ZipRangeReader& input, const ZipSink& emit)
{
    z_stream stream {};
    // Raw deflate: ZIP entries carry no zlib header or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return out_of_memory();
    struct End {
        z_stream& stream;
        ~End() { inflateEnd(&stream); }
    } end { stream };

    return pump(input, emit, "deflate", [&](std::span<const std::byte> in, std::span<std::byte> out, bool) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        int status = inflate(&stream, Z_NO_FLUSH);
        Step step(in.size() - stream.avail_in, out.size() - stream.avail_out);
        if (status == Z_STREAM_END)
            step.finished = true;
        else if (status == Z_MEM_ERROR)
            step.failure = out_of_memory();
        else if (status != Z_OK && status != Z_BUF_ERROR)
            step.failure = corrupt_data("deflate");
        return step;
    });
}

VoidResult decompress_bzip2(ZipRangeReader& input, const ZipSink& emit)
{
    bz_stream stream {};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return out_of_memory();
    struct End {
        bz_stream& stream;
        ~End() { BZ2_bzDecompressEnd(&stream); }
    } end { stream };

    return pump(input, emit, "bzip2", [&](std::span<const std::byte> in, std::span<std::byte> out, bool) {
        stream.next_in = reinterpret_cast<char*>(const_cast<std::byte*>(in.data()));
        stream.avail_in = static_cast<unsigned>(in.size());
        stream.next_out = reinterpret_cast<char*>(out.data());
        stream.avail_out = static_cast<unsigned>(out.size());
        int status = BZ2_bzDecompress(&stream);
        Step step(in.size() - stream.avail_in, out.size() - stream.avail_out);
        if (status == BZ_STREAM_END)
            step.finished = true;
        else if (status == BZ_MEM_ERROR)
            step.failure = out_of_memory();
        else if (status != BZ_OK)
            step.failure = corrupt_data("bzip2");
        return step;
    });
}

// Runs an initialised liblzma decoder over the input; shared by the raw
// LZMA entries and the XZ streams.
VoidResult run_lzma(lzma_stream& stream, ZipRangeReader& input, const ZipSink& emit, std::string_view method_name)
{
    struct End {
        lzma_stream& stream;
        ~End() { lzma_end(&stream); }
    } end { stream };

    return pump(input, emit, method_name, [&](std::span<const std::byte> in, std::span<std::byte> out, bool last) {
        stream.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
        stream.avail_in = in.size();
        stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
        stream.avail_out = out.size();
        lzma_ret status = lzma_code(&stream, last ? LZMA_FINISH : LZMA_RUN);
        Step step(in.size() - stream.avail_in, out.size() - stream.avail_out);
        switch (status) {
        case LZMA_STREAM_END:
            step.finished = true;
            break;
        case LZMA_OK:
        case LZMA_BUF_ERROR:
            break;
        case LZMA_MEM_ERROR:
            step.failure = out_of_memory();
            break;
        case LZMA_MEMLIMIT_ERROR:
            step.failure = unsupported_archive(DECODER_MEMORY_TOO_LARGE);
            break;
        default:
            step.failure = corrupt_data(method_name);
            break;
        }
        return step;
    });
}

// A ZIP LZMA entry starts with the encoder's version (2 bytes), the size of
// the properties (2 bytes, 5 for LZMA1) and the properties, followed by a
// raw LZMA1 stream. Flag bit 1 announces an end marker; the stream is
// decoded to the declared size and an end marker there is accepted whether
// the flag announced it or not.
VoidResult decompress_lzma(const ZipEntry& entry, ZipRangeReader& input, const ZipSink& emit)
{
    if (input.remaining() < 4 + LZMA_PROPERTIES_SIZE)
        return invalid_archive(INVALID_LZMA_HEADER);
    std::array<std::byte, 4 + LZMA_PROPERTIES_SIZE> header {};
    if (auto read = input.read_exact(header); !read)
        return read.error();
    auto byte = [&](std::size_t at) { return std::to_integer<std::uint32_t>(header[at]); };
    if ((byte(2) | byte(3) << 8) != LZMA_PROPERTIES_SIZE)
        return invalid_archive(INVALID_LZMA_HEADER);
    std::uint32_t packed = byte(4);
    if (packed >= LZMA_PROPERTY_BYTE_LIMIT)
        return invalid_archive(INVALID_LZMA_HEADER);
    std::uint32_t dictionary = byte(5) | byte(6) << 8 | byte(7) << 16 | byte(8) << 24;

    lzma_options_lzma options {};
    options.lc = packed % 9;
    options.lp = (packed / 9) % 5;
    options.pb = packed / 45;
    // No match can reach further back than the declared output, so a larger
    // dictionary would only be memory that a hostile header makes us take.
    options.dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(dictionary, entry.uncompressed_size)));
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(options, entry.uncompressed_size);
    std::array<lzma_filter, 2> filters { { { LZMA_FILTER_LZMA1EXT, &options }, { LZMA_VLI_UNKNOWN, nullptr } } };

    std::uint64_t memory = lzma_raw_decoder_memusage(filters.data());
    if (memory == UINT64_MAX)
        return invalid_archive(INVALID_LZMA_HEADER);
    if (memory > MAX_DECODER_MEMORY)
        return unsupported_archive(DECODER_MEMORY_TOO_LARGE);

    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret status = lzma_raw_decoder(&stream, filters.data());
    if (status == LZMA_MEM_ERROR)
        return out_of_memory();
    if (status != LZMA_OK)
        return invalid_archive(INVALID_LZMA_HEADER);
    return run_lzma(stream, input, emit, "LZMA");
}

VoidResult decompress_xz(ZipRangeReader& input, const ZipSink& emit)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret status = lzma_stream_decoder(&stream, MAX_DECODER_MEMORY, 0);
    if (status != LZMA_OK)
        return out_of_memory();
    return run_lzma(stream, input, emit, "XZ");
}

VoidResult decompress_zstandard(ZipRangeReader& input, const ZipSink& emit)
{
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (!context)
        return out_of_memory();
    struct End {
        ZSTD_DCtx* context;
        ~End() { ZSTD_freeDCtx(context); }
    } end { context };
    if (ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG_MAX)))
        return out_of_memory();

    return pump(input, emit, "Zstandard", [&](std::span<const std::byte> in, std::span<std::byte> out, bool last) {
        ZSTD_inBuffer source { in.data(), in.size(), 0 };
        ZSTD_outBuffer target { out.data(), out.size(), 0 };
        std::size_t hint = ZSTD_decompressStream(context, &target, &source);
        Step step(source.pos, target.pos);
        if (ZSTD_isError(hint)) {
            auto code = ZSTD_getErrorCode(hint);
            if (code == ZSTD_error_frameParameter_windowTooLarge)
                step.failure = unsupported_archive(DECODER_MEMORY_TOO_LARGE);
            else if (code == ZSTD_error_memory_allocation)
                step.failure = out_of_memory();
            else
                step.failure = corrupt_data("Zstandard");
            return step;
        }
        // 0 means a frame is complete and flushed; more input would be a
        // further frame of the same stream.
        step.finished = hint == 0 && last && source.pos == source.size;
        return step;
    });
}

} // namespace

VoidResult decode_entry_data(const ZipEntry& entry, ZipRangeReader& input, const ZipSink& emit)
{
    switch (entry.method) {
    case METHOD_STORED:
        return copy_stored(input, emit);
    case METHOD_DEFLATE:
        return inflate_deflate(input, emit);
    case METHOD_DEFLATE64:
        return inflate_deflate64(input, emit);
    case METHOD_BZIP2:
        return decompress_bzip2(input, emit);
    case METHOD_LZMA:
        return decompress_lzma(entry, input, emit);
    case METHOD_ZSTANDARD:
        return decompress_zstandard(input, emit);
    case METHOD_XZ:
        return decompress_xz(input, emit);
    default:
        assert(false && "decode_entry_data called with an unsupported method");
        return unsupported_archive(METHOD_NOT_SUPPORTED);
    }
}

} // namespace lumendesk::zip
