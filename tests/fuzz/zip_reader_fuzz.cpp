// libFuzzer target for the ZIP archive reader: reads the input as an
// archive and decodes every entry it can open, as the import staging does.
// Built and run by tests/fuzz/run-zip-fuzz (clang only, outside CMake).
#include "zip/zip_archive.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Keeps one input from running for long: an archive of overlapping
// entries or a dense stream may decode to far more than its own size.
constexpr std::uint64_t MAX_OUTPUT = 64ull * 1024 * 1024;
constexpr std::uint64_t MAX_ENTRIES = 10000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace lumendesk;
    auto source = zip::zip_source_from_bytes(std::as_bytes(std::span(data, size)));
    auto archive = zip::ZipArchive::read(std::move(source), MAX_ENTRIES);
    if (!archive)
        return 0;
    std::uint64_t total = 0;
    for (std::size_t index = 0; index < archive->entry_count(); ++index) {
        const zip::ZipEntry& entry = archive->entry(index);
        // Touch the decoded name the way the path check would.
        volatile std::size_t slashes = 0;
        for (char c : entry.name)
            slashes = slashes + (c == '/');
        auto reader = archive->open_entry(index);
        if (!reader)
            continue;
        auto read = reader->read_to([&](std::span<const std::byte> piece) -> VoidResult {
            total += piece.size();
            if (total > MAX_OUTPUT)
                return Error("output limit");
            return {};
        });
        if (reader->bytes_produced() > MAX_OUTPUT + 512 * 1024)
            __builtin_trap();
        if (!read && read.error().message() == "output limit")
            break;
    }
    return 0;
}
