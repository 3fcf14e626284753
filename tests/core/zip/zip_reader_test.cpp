/*
 * Reads Zip archives made in two ways, by outside tools and by build_zip from hand-set entries,
 * and checks names, metadata, contents and exact error messages. The usual path is to read the
 * archive, look at its entries, open one by index and let its reader push decoded bytes into a
 * sink. Refusals are tested at the stage where they belong: a broken directory fails the read, an
 * encrypted entry or unsupported method fails the opening, and bad data fails the extraction.
 * Tests that depend on an outside tool are skipped when it is not installed.
 */
#include "zip/zip_archive.h"
#include "zip/zip_reasons.h"

#include "support/temp_home.h"
#include "zip/zip_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace lumendesk;
using namespace lumendesk::testing;
using namespace lumendesk::testing::zip;
using lumendesk::zip::ZipArchive;
using lumendesk::zip::ZipEntry;

namespace {

// Messages are compared whole, so the opening words that tell an unsupported archive from an
// invalid one are part of what is checked.
const std::string PASSWORD_REQUIRED_MESSAGE = "unsupported Zip archive: Password required to decrypt file";
const std::string METHOD_NOT_SUPPORTED_MESSAGE = "unsupported Zip archive: Compression method not supported";
const std::string MULTI_DISK_MESSAGE = "unsupported Zip archive: Multi-disk archives are not supported";
const std::string NO_END_RECORD_MESSAGE = "invalid Zip archive: Could not find the end of central directory record";

// Checks that every entry decodes to the expected bytes, arriving in
// bounded pieces rather than in one block.
void expect_entry_data(const ZipArchive& archive, std::size_t index, const std::string& expected)
{
    // A failed ASSERT leaves only this function; the calling test goes on with its next entry, and
    // the trace tells which one failed.
    SCOPED_TRACE(archive.entry(index).name);
    auto reader = archive.open_entry(index);
    ASSERT_TRUE(reader) << reader.error().message();
    std::string data;
    std::size_t pieces = 0;
    auto read = reader->read_to([&](std::span<const std::byte> piece) -> VoidResult {
        EXPECT_LE(piece.size(), 256u * 1024);
        data.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        ++pieces;
        return {};
    });
    ASSERT_TRUE(read) << read.error().message();
    // Comparing inside EXPECT_TRUE reports the sizes only, as printing both contents would flood
    // the log.
    EXPECT_TRUE(data == expected) << "decoded " << data.size() << " bytes, expected " << expected.size();
    EXPECT_EQ(reader->bytes_produced(), expected.size());
    // Above 300 KiB an entry cannot fit into one piece of at most 256 KiB. Smaller entries may
    // arrive in a single piece, so nothing is asked of them.
    if (expected.size() > 300 * 1024) {
        EXPECT_GT(pieces, 1u);
    }
}

std::string read_bytes(const fs::path& file)
{
    return lumendesk::testing::read_file(file);
}

} // namespace

TEST(ZipReader, PythonMadeArchivesOfEachMethodExtractByteForByte)
{
    if (!have_tool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    TempHome temp;
    fs::path input = temp.path() / "input";
    // At 400 KiB this is large enough for the check on several pieces in expect_entry_data.
    const std::string blob = sample_data(400 * 1024, 7);
    const std::string skill = "---\nname: demo\n---\n# Demo skill\n";
    write_file(input / "data" / "blob.bin", blob);
    write_file(input / "SKILL.md", skill);
    write_file(input / "empty.txt", "");
    // Setting the mode explicitly makes the later comparison independent of the umask the tests
    // run under.
    ASSERT_EQ(::chmod((input / "data" / "blob.bin").c_str(), 0640), 0);

    struct Case {
        const char* python_name;
        std::uint16_t method;
    };
    const Case cases[] = {
        { "ZIP_STORED", lumendesk::zip::METHOD_STORED },
        { "ZIP_DEFLATED", lumendesk::zip::METHOD_DEFLATE },
        { "ZIP_BZIP2", lumendesk::zip::METHOD_BZIP2 },
        { "ZIP_LZMA", lumendesk::zip::METHOD_LZMA },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.python_name);
        fs::path archive_file = temp.path() / (std::string(c.python_name) + ".zip");
        std::string script = "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile." + std::string(c.python_name) + ") as z:\n"
                             "    for name in sys.argv[2:]: z.write(name)\n";
        // Python runs inside the input folder so that the stored names are relative. z.write adds
        // a folder as a lone entry without its contents, which is why data/blob.bin is listed as
        // well. The entries follow the order of the arguments, and the indexes below rely on that.
        ASSERT_TRUE(run_command("cd " + shell_quote(input.string()) + " && python3 -c " + shell_quote(script) + " "
            + shell_quote(archive_file.string()) + " data data/blob.bin SKILL.md empty.txt"));

        auto archive = read_archive_file(archive_file);
        ASSERT_TRUE(archive) << archive.error().message();
        ASSERT_EQ(archive->entry_count(), 4u);
        const ZipEntry& folder = archive->entry(0);
        EXPECT_EQ(folder.name, "data/");
        EXPECT_TRUE(folder.is_directory);
        const ZipEntry& file = archive->entry(1);
        EXPECT_EQ(file.name, "data/blob.bin");
        EXPECT_FALSE(file.is_directory);
        EXPECT_FALSE(file.encrypted);
        EXPECT_EQ(file.method, c.method);
        EXPECT_EQ(file.uncompressed_size, blob.size());
        ASSERT_TRUE(file.unix_mode.has_value());
        // unix_mode carries the file type bits along with the permissions, so the type is tested
        // first and the permissions are masked out after it.
        EXPECT_TRUE(S_ISREG(*file.unix_mode));
        EXPECT_EQ(*file.unix_mode & 0777, 0640u);

        // The folder and the empty file must open and read like other entries, with success and no
        // bytes.
        expect_entry_data(*archive, 0, "");
        expect_entry_data(*archive, 1, blob);
        expect_entry_data(*archive, 2, skill);
        expect_entry_data(*archive, 3, "");
    }
}

TEST(ZipReader, ZstandardAndXzEntriesExtractByteForByte)
{
    if (!have_tool("zstd") || !have_tool("xz"))
        GTEST_SKIP() << "the zstd and xz tools are needed";
    TempHome temp;
    const std::string data = sample_data(500 * 1024, 11);
    write_file(temp.path() / "data.bin", data);
    write_file(temp.path() / "empty.bin", "");
    // The tool writes to standard output, which the shell sends to a file that is then read back.
    // The check is an EXPECT because ASSERT cannot be used in a lambda that returns a value.
    auto compress = [&](const std::string& command, const std::string& input) {
        fs::path output = temp.path() / (input + ".out");
        EXPECT_TRUE(run_command(command + " " + shell_quote((temp.path() / input).string()) + " > "
            + shell_quote(output.string())));
        return read_bytes(output);
    };
    // Even an empty input yields a few bytes of zstd or xz framing, so the last two entries make
    // the decoder process a real stream that produces nothing.
    std::vector<RawEntry> entries = {
        compressed_entry("zstd.bin", lumendesk::zip::METHOD_ZSTANDARD, compress("zstd -q -19 -c", "data.bin"), data),
        compressed_entry("xz.bin", lumendesk::zip::METHOD_XZ, compress("xz -c", "data.bin"), data),
        compressed_entry("zstd-empty", lumendesk::zip::METHOD_ZSTANDARD, compress("zstd -q -c", "empty.bin"), ""),
        compressed_entry("xz-empty", lumendesk::zip::METHOD_XZ, compress("xz -c", "empty.bin"), ""),
    };
    auto archive = read_archive_bytes(build_zip(entries));
    ASSERT_TRUE(archive) << archive.error().message();
    ASSERT_EQ(archive->entry_count(), 4u);
    // The bare numbers are deliberate: the entries were built with the named constants, so
    // comparing with those again would not notice a wrong constant.
    EXPECT_EQ(archive->entry(0).method, 93);
    EXPECT_EQ(archive->entry(1).method, 95);
    expect_entry_data(*archive, 0, data);
    expect_entry_data(*archive, 1, data);
    expect_entry_data(*archive, 2, "");
    expect_entry_data(*archive, 3, "");
}

TEST(ZipReader, SevenZipDeflate64AndLzmaArchivesExtractByteForByte)
{
    if (!have_tool("7zz"))
        GTEST_SKIP() << "7zz (package 7zip) is not installed";
    TempHome temp;
    // Repeats at distances of 40,000 and 60,000 bytes can only be matched
    // through deflate64's distance codes 30 and 31; the long zero run calls
    // for lengths beyond deflate's 258.
    const std::string first = random_bytes(40000, 1);
    const std::string second = random_bytes(60000, 2);
    // The second copy of first lies 40,000 bytes after the first one, and the second copy of
    // second lies 60,000 after its own. The closing copy of first is 260,000 bytes from the
    // previous one, beyond deflate64's 65,536-byte window.
    const std::string data = first + first + second + second + std::string(100000, '\0') + first;
    write_file(temp.path() / "far.bin", data);

    struct Case {
        const char* option;
        std::uint16_t method;
        // Flag bit 1 of an LZMA entry announces an end marker.
        bool end_marker;
    };
    // The two LZMA rows differ only in the end marker, so the decoder has to finish correctly both
    // with the marker and without it.
    const Case cases[] = {
        { "Deflate64", lumendesk::zip::METHOD_DEFLATE64, false },
        { "LZMA", lumendesk::zip::METHOD_LZMA, true },
        { "LZMA:eos=off", lumendesk::zip::METHOD_LZMA, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        fs::path archive_file = temp.path() / (std::string(c.option) + ".zip");
        ASSERT_TRUE(run_command("cd " + shell_quote(temp.path().string()) + " && 7zz a -tzip -mx=9 -mm=" + c.option + " "
            + shell_quote(archive_file.string()) + " far.bin >/dev/null"));
        auto archive = read_archive_file(archive_file);
        ASSERT_TRUE(archive) << archive.error().message();
        ASSERT_EQ(archive->entry_count(), 1u);
        const ZipEntry& entry = archive->entry(0);
        EXPECT_EQ(entry.name, "far.bin");
        EXPECT_EQ(entry.method, c.method);
        // The random parts add up to 240,000 bytes. With both near repeats matched, about 140,000
        // of them remain for deflate64, which is under the limit checked next.
        EXPECT_EQ((entry.flags & 0x2) != 0, c.end_marker);
        // Without the far matches the archive could not be this small.
        EXPECT_LT(entry.compressed_size, 200000u);
        expect_entry_data(*archive, 0, data);
    }
}

TEST(ZipReader, EncryptedEntriesNeedAPasswordAndOtherMethodsAreRefused)
{
    struct Case {
        const char* label;
        std::uint16_t flags;
        std::uint16_t method;
        std::string reason;
    };
    // 0x0041 sets bit 0, the general encryption flag, together with bit 6 for strong encryption.
    // Row three has no flag at all, so the method number alone must lead to the password message.
    // Row four could fail for two reasons, and the password one has to win.
    const Case cases[] = {
        { "traditional encryption flag", 0x0001, 0, PASSWORD_REQUIRED_MESSAGE },
        { "strong encryption flag", 0x0041, 8, PASSWORD_REQUIRED_MESSAGE },
        { "AES method without the flag", 0x0000, 99, PASSWORD_REQUIRED_MESSAGE },
        { "encryption is checked before the method", 0x0001, 6, PASSWORD_REQUIRED_MESSAGE },
        { "implode", 0x0000, 6, METHOD_NOT_SUPPORTED_MESSAGE },
        { "PPMd", 0x0000, 98, METHOD_NOT_SUPPORTED_MESSAGE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the header fields are changed; the data stays plain. The refusal must therefore
        // come from the declared flags and method, not from a failed decoding.
        RawEntry entry = stored_entry("SKILL.md", "some bytes");
        entry.flags = c.flags;
        entry.method = c.method;
        // The readable entry in front shows that one refused entry spoils neither the reading of
        // the archive nor its neighbours.
        auto archive = read_archive_bytes(build_zip({ stored_entry("before.txt", "ok"), entry }));
        ASSERT_TRUE(archive) << archive.error().message();
        EXPECT_EQ(extract_text(*archive, 0), "ok");
        auto opened = archive->open_entry(1);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), c.reason);
    }
}

TEST(ZipReader, SevenZipEncryptedArchivesNeedAPassword)
{
    if (!have_tool("7zz"))
        GTEST_SKIP() << "7zz (package 7zip) is not installed";
    TempHome temp;
    write_file(temp.path() / "SKILL.md", sample_data(5000, 3));
    // Both ciphers leave the directory readable, so the archive itself opens and only opening the
    // entry fails.
    for (const char* cipher : { "ZipCrypto", "AES256" }) {
        SCOPED_TRACE(cipher);
        fs::path archive_file = temp.path() / (std::string(cipher) + ".zip");
        ASSERT_TRUE(run_command("cd " + shell_quote(temp.path().string()) + " && 7zz a -tzip -psecret -mem=" + cipher + " "
            + shell_quote(archive_file.string()) + " SKILL.md >/dev/null"));
        auto archive = read_archive_file(archive_file);
        ASSERT_TRUE(archive) << archive.error().message();
        ASSERT_EQ(archive->entry_count(), 1u);
        EXPECT_TRUE(archive->entry(0).encrypted);
        // With AES the method field holds the AES marker in place of the real compression method.
        // ZipCrypto sets only the flag, so there is no such check for it.
        if (std::string(cipher) == "AES256") {
            EXPECT_EQ(archive->entry(0).method, lumendesk::zip::METHOD_AES);
        }
        auto opened = archive->open_entry(0);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), PASSWORD_REQUIRED_MESSAGE);
    }
}

TEST(ZipReader, DamagedOrSplitArchivesAreRefusedWithTheirReasons)
{
    const std::string valid = build_zip({ stored_entry("a.txt", "alpha"), stored_entry("b.txt", "beta") });
    // Overwrites bytes in place, counted from the end of the file. The end record takes the last
    // 22 bytes when there is no archive comment, so 14 from the end is its offset 8, the entry
    // count of this disk followed by the total, and 6 from the end is its offset 16, the start of
    // the central directory.
    auto patched = [&](std::size_t from_end, std::string bytes) {
        std::string copy = valid;
        copy.replace(copy.size() - from_end, bytes.size(), bytes);
        return copy;
    };
    ArchiveLayout split_disk;
    split_disk.disk_number = 1;
    ArchiveLayout split_zip64;
    split_zip64.zip64 = true;
    split_zip64.zip64_total_disks = 2;

    struct Case {
        const char* label;
        std::string bytes;
        std::string reason;
    };
    // Patches that contain zero bytes are given with their length, since a plain literal would end
    // at the first zero. A directory offset of 0 points at the first local header, whose signature
    // is a different one. The last row sets both counts to 9, so they agree with each other but
    // exceed the two headers present.
    const Case cases[] = {
        { "text file", "this is not an archive at all, just some words", NO_END_RECORD_MESSAGE },
        { "empty file", "", NO_END_RECORD_MESSAGE },
        { "cut in half", valid.substr(0, valid.size() / 2), NO_END_RECORD_MESSAGE },
        { "last byte missing", valid.substr(0, valid.size() - 1), NO_END_RECORD_MESSAGE },
        { "disk number set", build_zip({ stored_entry("a.txt", "alpha") }, split_disk), MULTI_DISK_MESSAGE },
        { "ZIP64 locator counts two disks", build_zip({ stored_entry("a.txt", "alpha") }, split_zip64), MULTI_DISK_MESSAGE },
        // Entries on this disk differ from the total.
        { "entry counts differ", patched(14, std::string("\x01\x00", 2)), MULTI_DISK_MESSAGE },
        { "directory offset past its end", patched(6, std::string("\xF0\xFF\x00\x00", 4)),
            "invalid Zip archive: The central directory lies outside the file" },
        { "directory signature wrong", patched(6, std::string("\x00\x00\x00\x00", 4)),
            "invalid Zip archive: Invalid central directory file header" },
        { "more entries than the directory holds", patched(14, std::string("\x09\x00\x09\x00", 4)),
            "invalid Zip archive: Invalid central directory file header" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto archive = read_archive_bytes(c.bytes);
        ASSERT_FALSE(archive);
        EXPECT_EQ(archive.error().message(), c.reason);
    }
}

TEST(ZipReader, EntryDataIsCheckedAgainstItsDeclarations)
{
    RawEntry bad_crc = stored_entry("bad.txt", "payload");
    // Flipping one bit of the declared checksum leaves the data intact, so the entry decodes fully
    // and fails only at the comparison.
    bad_crc.crc ^= 1;
    // The first three bits are all 1: a final block of the reserved type 3, which no decoder can
    // accept.
    RawEntry corrupt = compressed_entry("corrupt.bin", lumendesk::zip::METHOD_DEFLATE, "\xFF\xFF\xFF\xFF", "x");
    const std::string deflated = deflate_raw(sample_data(10000, 5));
    RawEntry truncated = compressed_entry("truncated.bin", lumendesk::zip::METHOD_DEFLATE,
        deflated.substr(0, deflated.size() / 2), sample_data(10000, 5));
    std::string bytes = build_zip({ bad_crc, corrupt, truncated, stored_entry("last.txt", "end") });

    auto archive = read_archive_bytes(bytes);
    ASSERT_TRUE(archive) << archive.error().message();
    // As these lines show, extract_text returns the contents on success and the error message on
    // failure. The last entry must still be readable after three bad ones.
    EXPECT_EQ(extract_text(*archive, 0), "Invalid checksum");
    EXPECT_EQ(extract_text(*archive, 1), "invalid Zip archive: Corrupt deflate data");
    EXPECT_EQ(extract_text(*archive, 2), "invalid Zip archive: Corrupt deflate data");
    EXPECT_EQ(extract_text(*archive, 3), "end");

    // A local header that is not where the directory says, and data that
    // would run past the end of the file.
    std::string moved = bytes;
    // The file begins with the first local header, so this breaks its signature. The central
    // directory is untouched, and that is why reading the archive still succeeds and the fault
    // appears only at the entry.
    moved[0] = 'X';
    auto moved_archive = read_archive_bytes(moved);
    ASSERT_TRUE(moved_archive);
    EXPECT_EQ(extract_text(*moved_archive, 0), "invalid Zip archive: Invalid local file header");

    RawEntry oversized = stored_entry("big.txt", "tiny");
    std::string oversized_bytes = build_zip({ oversized });
    // Compressed size in the central header (offset 20 inside it).
    std::size_t central = oversized_bytes.find("PK\x01\x02");
    // Sizes are little-endian, so these bytes declare 0x10000000, or 268,435,456, in a file of a
    // few hundred bytes at most. The archive still reads; the entry is refused when it is
    // extracted.
    oversized_bytes.replace(central + 20, 4, std::string("\x00\x00\x00\x10", 4));
    auto oversized_archive = read_archive_bytes(oversized_bytes);
    ASSERT_TRUE(oversized_archive);
    EXPECT_EQ(extract_text(*oversized_archive, 0), "invalid Zip archive: Entry data lies outside the file");
}

TEST(ZipReader, NamesDecodeAsUtf8WhenFlaggedAndAsCodePage437Otherwise)
{
    struct Case {
        std::string raw;
        std::uint16_t flags;
        std::string name;
    };
    // Flag 0x0800 marks a name as UTF-8. In code page 437 the byte 0xFF is a no-break space, while
    // in a flagged name it is malformed and becomes U+FFFD without the archive being refused.
    const Case cases[] = {
        { "plain/ascii.txt", 0, "plain/ascii.txt" },
        { "\x8E\x84\x81\xE1\xB0\xC9\xFF.md", 0, "Ääüß░╔\u00A0.md" },
        { "\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xA9.txt", 0x0800, "日本/é.txt" },
        // The same UTF-8 bytes without the flag are code page 437.
        { "\xC3\xA9", 0, "├⌐" },
        { "bad\xFF.txt", 0x0800, "bad\uFFFD.txt" },
    };
    std::vector<RawEntry> entries;
    for (const Case& c : cases) {
        RawEntry entry = stored_entry(c.raw, "x");
        entry.flags = c.flags;
        entries.push_back(entry);
    }
    auto archive = read_archive_bytes(build_zip(entries));
    ASSERT_TRUE(archive) << archive.error().message();
    ASSERT_EQ(archive->entry_count(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(archive->entry(i).name, cases[i].name);
        // The undecoded bytes stay available, even where decoding replaced some of them.
        EXPECT_EQ(archive->entry(i).raw_name, cases[i].raw);
    }
}

TEST(ZipReader, CodePage437UpperHalfMatchesPython)
{
    if (!have_tool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    TempHome temp;
    fs::path expected_file = temp.path() / "cp437.txt";
    // Python writes through the binary buffer, so the locale's encoding cannot alter the UTF-8
    // text.
    ASSERT_TRUE(run_command("python3 -c " + shell_quote("import sys; sys.stdout.buffer.write(bytes(range(128, 256)).decode('cp437').encode('utf-8'))")
        + " > " + shell_quote(expected_file.string())));
    std::string raw;
    // The counter is an int because a char can never reach 256, and the loop would not end.
    for (int byte = 128; byte < 256; ++byte)
        raw.push_back(static_cast<char>(byte));
    auto archive = read_archive_bytes(build_zip({ stored_entry(raw, "") }));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->entry(0).name, read_bytes(expected_file));
}

TEST(ZipReader, EntriesComeInCentralDirectoryOrder)
{
    std::vector<RawEntry> entries = {
        stored_entry("first-on-disk.txt", "one"),
        compressed_entry("second-on-disk.txt", lumendesk::zip::METHOD_DEFLATE, deflate_raw("two two two"), "two two two"),
        stored_entry("third-on-disk/", ""),
    };
    ArchiveLayout layout;
    // The directory lists the third entry first, then the first and the second. An entry's index
    // is its place in the directory, not its place on disk.
    layout.central_order = { 2, 0, 1 };
    auto archive = read_archive_bytes(build_zip(entries, layout));
    ASSERT_TRUE(archive) << archive.error().message();
    ASSERT_EQ(archive->entry_count(), 3u);
    EXPECT_EQ(archive->entry(0).name, "third-on-disk/");
    EXPECT_EQ(archive->entry(1).name, "first-on-disk.txt");
    EXPECT_EQ(archive->entry(2).name, "second-on-disk.txt");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(archive->entry(i).index, i);
    // Reading the contents proves that each entry kept its own offset and method when the order
    // changed; a mix-up would return a neighbour's text.
    EXPECT_EQ(extract_text(*archive, 0), "");
    EXPECT_EQ(extract_text(*archive, 1), "one");
    EXPECT_EQ(extract_text(*archive, 2), "two two two");
}

TEST(ZipReader, Zip64RecordsAndExtraFieldsAreRead)
{
    ArchiveLayout layout;
    layout.zip64 = true;
    // With a comment behind it, the end record no longer occupies the last 22 bytes, so the reader
    // has to search for it.
    layout.comment = "archive comment";
    const std::string data = sample_data(70000, 9);
    auto archive = read_archive_bytes(build_zip({ stored_entry("a.txt", "alpha"),
        compressed_entry("b.bin", lumendesk::zip::METHOD_DEFLATE, deflate_raw(data), data) }, layout));
    ASSERT_TRUE(archive) << archive.error().message();
    ASSERT_EQ(archive->entry_count(), 2u);
    EXPECT_EQ(archive->entry(1).uncompressed_size, data.size());
    // The second local header comes after the first entry, so its offset cannot be 0.
    EXPECT_GT(archive->entry(1).local_header_offset, 0u);
    EXPECT_EQ(extract_text(*archive, 0), "alpha");
    EXPECT_EQ(extract_text(*archive, 1), data);
}

TEST(ZipReader, SinkErrorStopsTheDecodingAndIsReturnedUnchanged)
{
    // How a caller enforces its extraction limit: count what arrives and
    // stop. The decoder must not run on to the end of a large entry.
    const std::string data(20 * 1024 * 1024, 'z');
    auto archive = read_archive_bytes(build_zip({
        compressed_entry("bomb.bin", lumendesk::zip::METHOD_DEFLATE, deflate_raw(data), data) }));
    ASSERT_TRUE(archive);
    auto reader = archive->open_entry(0);
    ASSERT_TRUE(reader);
    std::uint64_t received = 0;
    auto read = reader->read_to([&](std::span<const std::byte> piece) -> VoidResult {
        // Counted before the limit is tested, so received includes the piece that is refused. The
        // comparison with bytes_produced below holds only if the reader counts that piece too.
        received += piece.size();
        if (received > 1024 * 1024)
            return Error("limit reached");
        return {};
    });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "limit reached");
    EXPECT_EQ(reader->bytes_produced(), received);
    // The refusal comes with the first piece that crosses 1 MiB. With pieces of at most 256 KiB,
    // as expect_entry_data requires, that is far below 2 MiB and a small part of the full 20 MiB.
    EXPECT_LT(received, 2u * 1024 * 1024);
}

TEST(ZipReader, DeclaredEntryCountBeyondTheLimitIsRefusedBeforeReading)
{
    std::vector<RawEntry> entries;
    for (int i = 0; i < 5; ++i)
        entries.push_back(stored_entry("f" + std::to_string(i), "x"));
    std::string bytes = build_zip(entries);
    // Each read gets a source of its own over the same bytes, so the refused attempt cannot affect
    // the accepted one.
    auto source = [&] { return lumendesk::zip::zip_source_from_bytes(std::as_bytes(std::span(bytes))); };
    auto refused = ZipArchive::read(source(), 4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "unsupported Zip archive: The archive has more entries than allowed");
    // The limit is inclusive: five entries pass with a limit of 5 and are refused with 4.
    auto accepted = ZipArchive::read(source(), 5);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->entry_count(), 5u);
}

TEST(ZipReader, OpeningAFileGivesTheSystemsReason)
{
    TempHome temp;
    auto missing = lumendesk::zip::open_zip_file(temp.path() / "missing.zip");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory");
    // On Linux a plain open for reading succeeds on a folder, so this checks that a folder is
    // refused all the same, with the system's own wording.
    auto folder = lumendesk::zip::open_zip_file(temp.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Is a directory");
}
