/*
 * Assembles deflate64 streams bit by bit and runs them through inflate_deflate64, comparing either
 * the whole output or the exact error message. BitWriter produces the streams, with
 * canonical_codes supplying the codes for the one dynamic block. The inflate helper feeds the
 * stream in through a reader with a small piece size, collects what reaches the sink and counts
 * the sink's calls. Through its optional second sink a test can make the receiving side fail.
 */
#include "zip/deflate64.h"

#include "zip/zip_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::zip;

namespace {

// Writes deflate bit streams by hand, with the fixed Huffman codes, so that
// the deflate64-only codes can be exercised exactly.
class BitWriter {
public:
    // Least significant bit first, the order deflate uses for header fields and extra bits. It
    // returns the writer so that calls can be chained in stream order.
    BitWriter& bits(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            push((value >> i) & 1);
        return *this;
    }

    // Huffman codes go most significant bit first.
    BitWriter& code(std::uint32_t value, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            push((value >> i) & 1);
        return *this;
    }

    // Writes the final flag and block type 1, low bit first. The caller has to close the block
    // with end_of_block.
    BitWriter& fixed_block(bool final_block) { return bits(final_block, 1).bits(1, 2); }

    // The fixed code has four ranges, with code lengths of 8, 9, 7 and 8 bits. For example 'a'
    // (97) becomes 0x30 + 97 = 0x91 in 8 bits, and 285 becomes 0xC0 + 5 = 0xC5 in 8 bits.
    BitWriter& symbol(int value)
    {
        if (value <= 143)
            return code(0x30 + value, 8);
        if (value <= 255)
            return code(0x190 + value - 144, 9);
        if (value <= 279)
            return code(value - 256, 7);
        return code(0xC0 + value - 280, 8);
    }

    // Without the cast, a byte above 127 would be negative where char is signed and would fall
    // into the first range of symbol.
    BitWriter& literal(char c) { return symbol(static_cast<unsigned char>(c)); }
    // The 5-bit code goes out high bit first, but its extra bits go low bit first.
    BitWriter& distance(int value, std::uint32_t extra, int extra_bits) { return code(value, 5).bits(extra, extra_bits); }
    BitWriter& end_of_block() { return symbol(256); }

    // The length field has 16 bits, so data may hold at most 65,535 bytes. With break_complement
    // the lowest bit of the complement is flipped, and the two fields no longer agree.
    BitWriter& stored_block(bool final_block, const std::string& data, bool break_complement = false)
    {
        bits(final_block, 1).bits(0, 2);
        // Stored data starts on a byte boundary. push sets m_used back to 0 after the eighth bit,
        // which ends this loop; the 32 bits of the two length fields then keep the alignment, so
        // the data can be appended to m_bytes directly.
        while (m_used != 0)
            push(0);
        auto length = static_cast<std::uint32_t>(data.size());
        bits(length, 16).bits((length ^ 0xFFFF) ^ (break_complement ? 1 : 0), 16);
        m_bytes += data;
        return *this;
    }

    // An unfinished last byte is added with its upper bits zero. The writer itself stays
    // unchanged.
    std::string bytes() const { return m_used ? m_bytes + static_cast<char>(m_partial) : m_bytes; }

private:
    void push(std::uint32_t bit)
    {
        m_partial |= static_cast<std::uint8_t>(bit << m_used);
        if (++m_used == 8) {
            m_bytes.push_back(static_cast<char>(m_partial));
            m_partial = 0;
            m_used = 0;
        }
    }

    std::string m_bytes;
    std::uint8_t m_partial = 0;
    int m_used = 0;
};

// Canonical codes for the given lengths, as an encoder assigns them.
std::vector<std::uint32_t> canonical_codes(const std::vector<int>& lengths)
{
    std::vector<int> count(16, 0);
    for (int length : lengths)
        ++count[length];
    // Length 0 marks an unused symbol. Left in the count, those symbols would push up the first
    // code of length 1.
    count[0] = 0;
    std::vector<std::uint32_t> next(16, 0);
    std::uint32_t code = 0;
    // The first code of each length follows the last one of the length before, shifted left by
    // one. Lengths 1, 2 and 3 give 0, then (0 + 1) << 1 = 10 binary, then (2 + 1) << 1 = 110
    // binary.
    for (int length = 1; length < 16; ++length) {
        code = (code + count[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    // Within one length the codes go out in symbol order, so in long_codes_block 'O' gets 0x7FFE
    // and the end of block, symbol 256, gets 0x7FFF.
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol])
            codes[symbol] = next[lengths[symbol]]++;
    }
    return codes;
}

// A dynamic block whose literal codes run from 1 to 15 bits: 'A' has 1
// bit, 'B' 2, ... 'N' 14, and 'O' and the end of block 15 each.
std::string long_codes_block()
{
    // One code each of 1 to 14 bits plus two of 15 bits fill the code space exactly, so the set is
    // complete.
    std::vector<int> literal(257, 0);
    for (int i = 0; i < 14; ++i)
        literal['A' + i] = i + 1;
    literal['O'] = 15;
    literal[256] = 15;
    std::vector<std::uint32_t> codes = canonical_codes(literal);

    BitWriter writer;
    // Final flag, then block type 2 for dynamic codes. The three counts after it are stored less
    // their minimums of 257, 1 and 4, so 0, 0 and 15 stand for 257, 1 and 19.
    writer.bits(1, 1).bits(2, 2);
    // 257 literal/length codes, 1 distance code, all 19 code-length codes.
    writer.bits(0, 5).bits(0, 5).bits(15, 4);
    // Code-length code: lengths 0 to 15 get 4 bits each, so symbol n is
    // sent as the 4-bit code n; the run-length symbols 16-18 are unused.
    const int order[19] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
    for (int symbol : order)
        writer.bits(symbol <= 15 ? 4 : 0, 3);
    // Every length is spelled out, zeros included, since no run-length symbols are in use.
    for (int length : literal)
        writer.code(static_cast<std::uint32_t>(length), 4);
    writer.code(1, 4); // the one distance code has 1 bit
    for (char c = 'A'; c <= 'O'; ++c)
        writer.code(codes[static_cast<unsigned char>(c)], literal[static_cast<unsigned char>(c)]);
    writer.code(codes[256], literal[256]);
    return writer.bytes();
}

// Starts out as an error, so data holds a value only after a successful decode. pieces counts the
// calls of the sink.
struct Decoded {
    Result<std::string> data = Error();
    std::size_t pieces = 0;
};

Decoded inflate(const std::string& stream, const ZipSink* outer = nullptr)
{
    auto source = zip_source_from_bytes(std::as_bytes(std::span(stream)));
    // Small pieces so that codes straddle the pieces of input.
    ZipRangeReader input(*source, 0, source->size(), 7);
    Decoded decoded;
    std::string out;
    // The piece is stored and counted before outer is asked, so a piece that outer refuses is
    // still included in pieces.
    auto result = inflate_deflate64(input, [&](std::span<const std::byte> piece) -> VoidResult {
        out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        ++decoded.pieces;
        return outer ? (*outer)(piece) : VoidResult();
    });
    if (result)
        decoded.data = out;
    else
        decoded.data = result.error();
    return decoded;
}

} // namespace

TEST(Deflate64, DecodesItsOwnLengthAndDistanceCodes)
{
    const std::string window = lumendesk::testing::zip::random_bytes(65536, 4);
    std::string far_expected = window;
    // Each appended run repeats 10 bytes from a fixed distance behind the current end. The second
    // distance is measured after the first run was added, just as the decoder sees it.
    far_expected += far_expected.substr(far_expected.size() - 65536, 10);
    far_expected += far_expected.substr(far_expected.size() - 32769, 10);
    // Letter n appears with probability 2^-(n+1): rare letters get long codes.
    std::string skewed;
    std::uint32_t state = 5;
    while (skewed.size() < 200000) {
        char letter = 'a';
        // The top bit of a wrapping 32-bit generator serves as a coin toss. The fixed start value
        // gives the same text on each run.
        while (letter < 'x' && ((state = state * 1664525u + 1013904223u) >> 31))
            ++letter;
        skewed.push_back(letter);
    }

    struct Case {
        const char* label;
        std::string stream;
        std::string expected;
    };
    // Distance code 0 means 1 byte back, so a match after 'a' repeats that letter: 1 + 3 + 65,535
    // = 65,539 bytes. The window is split into 65,535 bytes and 1 byte because a stored block
    // cannot declare 65,536. Symbol 264 is a length of 10; code 31 starts at 49,153, and 16,383
    // extra makes 65,536.
    const Case cases[] = {
        { "length code 285 is 3 plus 16 extra bits",
            BitWriter().fixed_block(true).literal('a').symbol(285).bits(65535, 16).distance(0, 0, 0).end_of_block().bytes(),
            std::string(65539, 'a') },
        { "length code 285 without extra is 3",
            BitWriter().fixed_block(true).literal('x').symbol(285).bits(0, 16).distance(0, 0, 0).end_of_block().bytes(),
            "xxxx" },
        { "distance codes 31 and 30 reach 65,536 and 32,769 back",
            BitWriter()
                .stored_block(false, window.substr(0, 65535))
                .stored_block(false, window.substr(65535))
                .fixed_block(true)
                .symbol(264).distance(31, 16383, 14)
                .symbol(264).distance(30, 0, 14)
                .end_of_block()
                .bytes(),
            far_expected },
        { "codes of up to 15 bits in a dynamic block", long_codes_block(), "ABCDEFGHIJKLMNO" },
        // Deflate without its longest matches (which deflate64 spells
        // differently) is valid deflate64: a realistic multi-block stream
        // with long literal codes.
        { "zlib stream of skewed text", lumendesk::testing::zip::deflate_raw(skewed), skewed },
        { "bytes after the final block are ignored",
            BitWriter().fixed_block(true).literal('o').literal('k').end_of_block().bytes() + "trailing",
            "ok" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Decoded decoded = inflate(c.stream);
        ASSERT_TRUE(decoded.data) << decoded.data.error().message();
        // A plain truth check with sizes keeps a failure from printing hundreds of kilobytes.
        EXPECT_TRUE(*decoded.data == c.expected) << decoded.data->size() << " bytes instead of " << c.expected.size();
    }
}

TEST(Deflate64, DamagedStreamsAreRefused)
{
    // The stream has 47 bits, and the end-of-block code takes bits 40 to 46. Dropping the sixth
    // byte therefore removes that code and nothing else.
    const std::string complete =
        BitWriter().fixed_block(true).literal('a').symbol(285).bits(65535, 16).distance(0, 0, 0).end_of_block().bytes();
    struct Case {
        const char* label;
        std::string stream;
    };
    // In "reference before the start" distance code 1 reaches 2 bytes back when only 1 was
    // written. The shortened stored block keeps 5 bytes of header and only 2 of its 6 declared
    // data bytes.
    const Case cases[] = {
        { "empty input", "" },
        // The end-of-block code is all zero bits: losing the last byte must
        // not be mistaken for a stream that ends there.
        { "last byte missing", complete.substr(0, complete.size() - 1) },
        { "reference before the start",
            BitWriter().fixed_block(true).literal('a').symbol(257).distance(1, 0, 0).end_of_block().bytes() },
        { "length symbol 286", BitWriter().fixed_block(true).literal('a').symbol(286).end_of_block().bytes() },
        { "stored length without its complement", BitWriter().stored_block(true, "abc", true).bytes() },
        { "stored block shorter than declared", BitWriter().stored_block(true, "abcdef").bytes().substr(0, 7) },
        { "reserved block type", BitWriter().bits(1, 1).bits(3, 2).bytes() },
        { "no final block", BitWriter().fixed_block(false).literal('a').end_of_block().bytes() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Decoded decoded = inflate(c.stream);
        ASSERT_FALSE(decoded.data);
        EXPECT_EQ(decoded.data.error().message(), "invalid Zip archive: Corrupt deflate64 data");
    }
}

TEST(Deflate64, LongOutputArrivesInPiecesAndASinkErrorStopsIt)
{
    BitWriter writer;
    writer.fixed_block(true).literal('a');
    // Each round adds one match of the greatest length, 65,538 bytes, giving 1,310,761 bytes with
    // the first letter.
    for (int i = 0; i < 20; ++i)
        writer.symbol(285).bits(65535, 16).distance(0, 0, 0);
    const std::string stream = writer.end_of_block().bytes();

    Decoded whole = inflate(stream);
    ASSERT_TRUE(whole.data) << whole.data.error().message();
    EXPECT_EQ(whole.data->size(), 1u + 20u * 65538u);
    EXPECT_EQ(whole.data->find_first_not_of('a'), std::string::npos);
    EXPECT_GT(whole.pieces, 1u);

    ZipSink refuse = [](std::span<const std::byte>) -> VoidResult { return Error("No space left on device"); };
    Decoded stopped = inflate(stream, &refuse);
    ASSERT_FALSE(stopped.data);
    EXPECT_EQ(stopped.data.error().message(), "No space left on device");
    // A decoder that went on after the refusal would have called the sink a second time.
    EXPECT_EQ(stopped.pieces, 1u);
}
