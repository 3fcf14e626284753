/*
 * Tries small shared helpers at the edges of their input: letter case, white space, hex digits,
 * resource paths, whole-file reading and descriptor ownership. The text helpers run through tables
 * of input and expected result, the file tests on real files in a temporary home.
 */
#include "common/app_resources.h"
#include "common/hex_digit.h"
#include "common/text_case.h"
#include "common/unique_fd.h"
#include "common/white_space.h"
#include "common/whole_file.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace {

TEST(AsciiLower, ChangesOnlyTheLettersAToZ)
{
    struct Row {
        std::string text;
        std::string lowered;
    };
    // The row with a zero byte gives its length, since a string built from the bare literal would
    // end at that byte.
    const Row rows[] = {
        { "", "" },
        { "HTTPS://Example.COM:8080/Path", "https://example.com:8080/path" },
        { "@[`{", "@[`{" }, // the neighbours of A-Z and a-z
        { "\xC3\x84 \xC4\xB0 Z", "\xC3\x84 \xC4\xB0 z" }, // "Ä İ Z": UTF-8 bytes stay
        { std::string("A\0B", 3), std::string("a\0b", 3) },
    };
    for (const auto& row : rows)
        EXPECT_EQ(ascii_lower(row.text), row.lowered) << row.text;
}

TEST(AppResources, PythonRuntimeBelowTheResourceFolder)
{
    PythonEnvPaths python = python_paths("/opt/app/resources");
    EXPECT_EQ(python.python_exe, "/opt/app/resources/python/bin/python3");
    EXPECT_EQ(python.pip_exe, "/opt/app/resources/python/bin/pip");
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly)
{
    struct Row {
        std::string text;
        std::string trimmed;
    };
    // White space has to be matched as whole UTF-8 sequences: C2 A0 is trimmed, but A0 alone or
    // after C0 stays. Matching single bytes would cut into other characters.
    const Row rows[] = {
        { "", "" },
        { " \t\r\n\v\f", "" },
        { " a b ", "a b" },
        { "\xC2\x85\xC2\xA0x\xE1\x9A\x80", "x" }, // U+0085, U+00A0, U+1680
        { "\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9", "x" }, // U+2000, U+200A, U+2028, U+2029
        { "\xE2\x80\xAFx\xE2\x81\x9F\xE3\x80\x80", "x" }, // U+202F, U+205F, U+3000
        { "\xEF\xBB\xBFx ", "\xEF\xBB\xBFx" }, // a byte-order mark is not white space
        { "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B" }, // nor is U+200B
        { " \xC2 ", "\xC2" }, // a broken sequence stays, and stops the trimming
        { "\xA0x\xA0", "\xA0x\xA0" }, // a lone continuation byte is not U+00A0
        { "\xC0\xA0x", "\xC0\xA0x" }, // nor is an overlong space
        { " \xE3\x80", "\xE3\x80" }, // a cut-off U+3000 at the end
    };
    for (const auto& row : rows)
        EXPECT_EQ(trim_white_space(row.text), row.trimmed) << row.text;
}

TEST(HexValue, ReadsDigitsOfEitherCase)
{
    EXPECT_EQ(hex_value('0'), 0);
    EXPECT_EQ(hex_value('9'), 9);
    EXPECT_EQ(hex_value('a'), 10);
    EXPECT_EQ(hex_value('F'), 15);
    // Mostly the direct neighbours of the three digit ranges, such as "/" and ":" around 0-9,
    // where a comparison off by one would show.
    for (char c : { 'g', 'G', '/', ':', '@', '`', ' ', '\0' })
        EXPECT_EQ(hex_value(c), -1) << int(c);
}

TEST(ReadWholeFile, ReadsEveryByteAndNamesTheSystemReason)
{
    TempHome home;
    auto file = home.path() / "bytes";
    std::string bytes;
    // The pattern repeats every 251 bytes, out of step with buffer sizes that are powers of two,
    // so a lost or repeated block changes the content.
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(static_cast<char>(i % 251));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file, std::ios::binary) << bytes;
    auto read = read_whole_file(file);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, bytes);

    auto missing = read_whole_file(home.path() / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), std::strerror(ENOENT));

    // On Linux a folder can be opened for reading and only the read fails, so this covers an error
    // after a successful open.
    auto folder = read_whole_file(home.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().message(), std::strerror(EISDIR));
}

TEST(ReadWholeFile, DoesNotWaitForAWriterOnAFifo)
{
    TempHome home;
    auto fifo = home.path() / "fifo";
    // A plain blocking open of a FIFO for reading waits until a writer comes. None ever does here,
    // so the read must find the end at once and give empty text.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto read = read_whole_file(fifo);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, "");
}

TEST(UniqueFd, CloseCheckedReportsTheCloseAndLeavesNothingHeld)
{
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(fd.close_checked(), 0);
    EXPECT_FALSE(fd.valid());
    // With nothing held there is nothing to close, and that counts as success, so a second call
    // does no harm.
    EXPECT_EQ(fd.close_checked(), 0);

    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // An emptied holder can be used again for another descriptor.
    fd.reset(raw);
    EXPECT_EQ(fd.get(), raw);
}

} // namespace
