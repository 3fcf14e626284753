#include "bridge/invoke_message.h"
#include "common/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace lumendesk;

namespace {

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(Base64, EncodesWithPaddingOnOneLine)
{
    struct Row {
        std::string bytes;
        std::string text;
    };
    const Row rows[] = {
        { "", "" },
        { "A", "QQ==" },
        { "AB", "QUI=" },
        { "ABC", "QUJD" },
        { std::string("\x00\x01\xFF\x80", 4), "AAH/gA==" },
        { std::string("\xFB\xFF", 2), "+/8=" },
        { std::string(60, 'x'), repeated("eHh4", 20) }, // past 64 characters: still no line break
    };
    for (const auto& row : rows) {
        EXPECT_EQ(base64_encode(row.bytes), row.text) << row.text;
        EXPECT_EQ(base64_decode(row.text), row.bytes) << row.text;
    }

    // Several megabytes, not a whole number of groups: nothing lost or
    // doubled where long texts are taken in pieces.
    std::string large(7'340'033, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const std::string text = base64_encode(large);
    EXPECT_EQ(text.size(), (large.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(base64_decode(text), large);
}

TEST(Base64, DecodesPaddedOrUnpaddedTextAndRefusesAnythingElse)
{
    struct Row {
        std::string text;
        std::optional<std::string> bytes;
    };
    const Row rows[] = {
        { "QQ", "A" },
        { "QQ=", "A" },
        { "QQ====", "A" }, // any run of padding at the end
        { "====", "" },
        { "QR==", "A" }, // bits past the last whole byte are dropped
        { "QUJDRA", "ABCD" },
        { "Q", std::nullopt }, // a lone digit holds no whole byte
        { "Q===", std::nullopt },
        { "QUJDR", std::nullopt },
        { "QQ=A", std::nullopt }, // padding only at the end
        { "=QQ", std::nullopt },
        { " QQ==", std::nullopt }, // no white space anywhere
        { "QQ==\n", std::nullopt },
        { "QU JD", std::nullopt },
        { "QUJD\r\n", std::nullopt },
        { "QUI-", std::nullopt }, // not the URL-safe alphabet
        { "QUI_", std::nullopt },
        { "QU%D", std::nullopt },
        { std::string("QQ\0=", 4), std::nullopt },
        { "\xC3\x84QQ=", std::nullopt },
    };
    for (const auto& row : rows)
        EXPECT_EQ(base64_decode(row.text), row.bytes) << row.text;
}

// The page's byte messages: the same alphabet and padding, and a lone last
// digit (six bits, no whole byte) is dropped rather than refused.
TEST(Base64, ByteMessagesDropALoneLastDigit)
{
    struct Row {
        std::string text;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    const Row rows[] = {
        { "AAH/gA==", std::vector<std::uint8_t> { 0x00, 0x01, 0xFF, 0x80 } },
        { "QUI", std::vector<std::uint8_t> { 'A', 'B' } },
        { "Q", std::vector<std::uint8_t> {} },
        { "QUJDR", std::vector<std::uint8_t> { 'A', 'B', 'C' } },
        { "", std::vector<std::uint8_t> {} },
        { "QQ=A", std::nullopt },
        { "QQ ==", std::nullopt },
        { "%%%", std::nullopt },
    };
    for (const auto& row : rows) {
        auto message = parse_invoke_message(R"({"cmd":"x","bytes":")" + row.text + "\"}");
        if (!row.bytes) {
            EXPECT_FALSE(message) << row.text;
            continue;
        }
        ASSERT_TRUE(message) << row.text;
        EXPECT_EQ(std::get<BytesPayload>(message->payload).bytes, *row.bytes) << row.text;
    }
}

} // namespace
