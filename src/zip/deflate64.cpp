#include "zip/deflate64.h"

#include "zip/zip_reasons.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace lumendesk::zip {

namespace {

constexpr std::string_view METHOD_NAME = "deflate64";

constexpr int MAX_CODE_BITS = 15;
// Codes up to this length are decoded by one table look-up; longer ones
// (rare in practice) by walking the canonical code.
constexpr int FAST_BITS = 10;
constexpr std::uint32_t FAST_MASK = (1u << FAST_BITS) - 1;

constexpr std::size_t WINDOW_SIZE = 64 * 1024;
// Room for the window plus at least one longest match (3 + 65535 bytes)
// after every slide, so a copy never has to be split.
constexpr std::size_t OUTPUT_SIZE = 4 * WINDOW_SIZE;

constexpr std::size_t LITERAL_LENGTH_SYMBOLS = 288;
constexpr std::size_t MAX_LITERAL_LENGTH_CODES = 286;
constexpr std::size_t DISTANCE_SYMBOLS = 32;
constexpr int END_OF_BLOCK = 256;
constexpr int FIRST_LENGTH_SYMBOL = 257;

// Deflate's tables, except that the last length code carries 16 extra bits
// from base 3 and distance codes 30 and 31 exist.
constexpr std::array<std::uint16_t, 29> LENGTH_BASE = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3 };
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16 };
constexpr std::array<std::uint32_t, DISTANCE_SYMBOLS> DISTANCE_BASE = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153 };
constexpr std::array<std::uint8_t, DISTANCE_SYMBOLS> DISTANCE_EXTRA = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14 };
constexpr std::array<std::uint8_t, 19> CODE_LENGTH_ORDER = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };

std::uint32_t reverse_bits(std::uint32_t code, int length)
{
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

// A canonical Huffman code given by its code lengths. Deflate sends codes
// most significant bit first inside a least-significant-first bit stream,
// hence the reversed table index.
class HuffmanCode {
public:
    // False for lengths that over-subscribe the code space. An incomplete
    // code is accepted; its unused bit patterns fail when they are met.
    bool build(std::span<const std::uint8_t> lengths)
    {
        m_fast.fill(0);
        m_count.fill(0);
        for (std::uint8_t length : lengths)
            ++m_count[length];
        m_count[0] = 0;
        int left = 1;
        for (int length = 1; length <= MAX_CODE_BITS; ++length) {
            left = (left << 1) - m_count[length];
            if (left < 0)
                return false;
        }

        std::array<std::uint16_t, MAX_CODE_BITS + 1> offset {};
        std::array<std::uint32_t, MAX_CODE_BITS + 1> next_code {};
        std::uint32_t code = 0;
        for (int length = 1; length <= MAX_CODE_BITS; ++length) {
            code = (code + m_count[length - 1]) << 1;
            next_code[length] = code;
            if (length < MAX_CODE_BITS)
                offset[length + 1] = static_cast<std::uint16_t>(offset[length] + m_count[length]);
        }
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            int length = lengths[symbol];
            if (length == 0)
                continue;
            assert(length <= MAX_CODE_BITS && "code length beyond deflate's limit");
            m_symbols[offset[length]++] = static_cast<std::uint16_t>(symbol);
            std::uint32_t assigned = next_code[length]++;
            if (length > FAST_BITS)
                continue;
            auto entry = static_cast<std::uint16_t>(symbol << 4 | length);
            for (std::uint32_t index = reverse_bits(assigned, length); index <= FAST_MASK; index += 1u << length)
                m_fast[index] = entry;
        }
        return true;
    }

    // Decodes the symbol at the start of bits (at least MAX_CODE_BITS of
    // them); -1 when no code matches.
    int decode(std::uint32_t bits, int& length) const
    {
        if (std::uint16_t entry = m_fast[bits & FAST_MASK]) {
            length = entry & 0xF;
            return entry >> 4;
        }
        int code = 0;
        int first = 0;
        int index = 0;
        for (int bit = 1; bit <= MAX_CODE_BITS; ++bit) {
            code |= static_cast<int>((bits >> (bit - 1)) & 1);
            int count = m_count[bit];
            if (code - first < count) {
                length = bit;
                return m_symbols[index + code - first];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    // Symbol << 4 | length, or 0 for a longer or unused code.
    std::array<std::uint16_t, 1u << FAST_BITS> m_fast {};
    std::array<std::uint16_t, MAX_CODE_BITS + 1> m_count {};
    std::array<std::uint16_t, LITERAL_LENGTH_SYMBOLS> m_symbols {};
};

// Least-significant-first bits from the entry's bytes. Past the end of the
// input it supplies zero bits so that a look-ahead never fails, but using
// one of them counts as a truncated stream.
class BitReader {
public:
    explicit BitReader(ZipRangeReader& input) : m_input(input) {}

    // Buffers at least count (at most 32) bits; false on a read error.
    bool fill(int count)
    {
        while (m_count < count) {
            if (m_next == m_end && !m_exhausted && !load())
                return false;
            if (m_exhausted) {
                m_count += 8;
                m_padding += 8;
                continue;
            }
            m_bits |= static_cast<std::uint64_t>(std::to_integer<std::uint8_t>(*m_next++)) << m_count;
            m_count += 8;
        }
        return true;
    }

    std::uint32_t peek(int count) const { return static_cast<std::uint32_t>(m_bits & ((std::uint64_t(1) << count) - 1)); }

    // False when the bits consumed reach past the end of the input.
    bool consume(int count)
    {
        m_bits >>= count;
        m_count -= count;
        return m_count >= m_padding;
    }

    bool read(int count, std::uint32_t& value)
    {
        if (!fill(count))
            return false;
        value = peek(count);
        return consume(count);
    }

    // Drops the bits up to the next byte boundary (padding bits come in
    // whole bytes, so what is dropped is always real).
    void align() { consume(m_count % 8); }

    // Copies whole bytes; only after align().
    bool copy_bytes(std::byte* out, std::size_t count)
    {
        while (count > 0 && m_count >= 8) {
            if (m_count - 8 < m_padding)
                return false;
            *out++ = static_cast<std::byte>(m_bits & 0xFF);
            consume(8);
            --count;
        }
        while (count > 0) {
            // A read error, or the input ends inside the stored block.
            if (m_next == m_end && (m_exhausted || !load() || m_next == m_end))
                return false;
            std::size_t chunk = std::min<std::size_t>(count, static_cast<std::size_t>(m_end - m_next));
            std::memcpy(out, m_next, chunk);
            m_next += chunk;
            out += chunk;
            count -= chunk;
        }
        return true;
    }

    const std::optional<Error>& error() const { return m_error; }

private:
    bool load()
    {
        auto piece = m_input.next();
        if (!piece) {
            m_error = piece.error();
            return false;
        }
        m_next = piece->data();
        m_end = m_next + piece->size();
        m_exhausted = piece->empty();
        return true;
    }

    ZipRangeReader& m_input;
    const std::byte* m_next = nullptr;
    const std::byte* m_end = nullptr;
    bool m_exhausted = false;
    std::uint64_t m_bits = 0;
    int m_count = 0;
    // How many of the buffered bits (the most recent ones) are made up.
    int m_padding = 0;
    std::optional<Error> m_error;
};

class Inflater {
public:
    Inflater(ZipRangeReader& input, const ZipSink& emit) : m_bits(input), m_emit(emit), m_output(OUTPUT_SIZE) {}

    VoidResult run()
    {
        for (;;) {
            std::uint32_t final_block = 0;
            std::uint32_t type = 0;
            if (!m_bits.read(1, final_block) || !m_bits.read(2, type))
                return failure();
            bool decoded = false;
            switch (type) {
            case 0:
                decoded = stored_block();
                break;
            case 1:
                decoded = fixed_codes() && codes_block(m_literal, m_distance);
                break;
            case 2:
                decoded = dynamic_codes() && codes_block(m_literal, m_distance);
                break;
            default:
                break;
            }
            if (!decoded)
                return failure();
            if (final_block)
                break;
        }
        if (!flush())
            return failure();
        return {};
    }

private:
    // Why the last step failed: the sink's error, a read error, or else
    // damaged or truncated data.
    Error failure() const
    {
        if (m_sink_error)
            return *m_sink_error;
        if (m_bits.error())
            return *m_bits.error();
        return corrupt_data(METHOD_NAME);
    }

    bool flush()
    {
        if (m_position == m_flushed)
            return true;
        auto sent = m_emit(std::span<const std::byte>(m_output.data() + m_flushed, m_position - m_flushed));
        if (!sent) {
            m_sink_error = sent.error();
            return false;
        }
        m_flushed = m_position;
        return true;
    }

    // Makes room for count more bytes, keeping the last window of output
    // for back-references.
    bool make_room(std::size_t count)
    {
        if (m_position + count <= m_output.size())
            return true;
        if (!flush())
            return false;
        std::memmove(m_output.data(), m_output.data() + m_position - WINDOW_SIZE, WINDOW_SIZE);
        m_position = m_flushed = WINDOW_SIZE;
        return true;
    }

    int decode(const HuffmanCode& code)
    {
        if (!m_bits.fill(MAX_CODE_BITS))
            return -1;
        int length = 0;
        int symbol = code.decode(m_bits.peek(MAX_CODE_BITS), length);
        if (symbol < 0 || !m_bits.consume(length))
            return -1;
        return symbol;
    }

    bool stored_block()
    {
        m_bits.align();
        std::uint32_t length = 0;
        std::uint32_t complement = 0;
        if (!m_bits.read(16, length) || !m_bits.read(16, complement) || (length ^ 0xFFFF) != complement)
            return false;
        while (length > 0) {
            std::size_t chunk = std::min<std::size_t>(length, WINDOW_SIZE);
            if (!make_room(chunk) || !m_bits.copy_bytes(m_output.data() + m_position, chunk))
                return false;
            m_position += chunk;
            length -= static_cast<std::uint32_t>(chunk);
        }
        return true;
    }

    bool fixed_codes()
    {
        std::array<std::uint8_t, LITERAL_LENGTH_SYMBOLS> literal {};
        std::fill(literal.begin(), literal.begin() + 144, 8);
        std::fill(literal.begin() + 144, literal.begin() + 256, 9);
        std::fill(literal.begin() + 256, literal.begin() + 280, 7);
        std::fill(literal.begin() + 280, literal.end(), 8);
        std::array<std::uint8_t, DISTANCE_SYMBOLS> distance {};
        distance.fill(5);
        return m_literal.build(literal) && m_distance.build(distance);
    }

    bool dynamic_codes()
    {
        std::uint32_t literal_field = 0;
        std::uint32_t distance_field = 0;
        std::uint32_t length_field = 0;
        if (!m_bits.read(5, literal_field) || !m_bits.read(5, distance_field) || !m_bits.read(4, length_field))
            return false;
        std::size_t literal_count = literal_field + 257;
        std::size_t distance_count = distance_field + 1;
        std::size_t length_count = length_field + 4;
        if (literal_count > MAX_LITERAL_LENGTH_CODES)
            return false;

        std::array<std::uint8_t, CODE_LENGTH_ORDER.size()> code_lengths {};
        for (std::size_t i = 0; i < length_count; ++i) {
            std::uint32_t value = 0;
            if (!m_bits.read(3, value))
                return false;
            code_lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(value);
        }
        if (!m_code_lengths.build(code_lengths))
            return false;

        std::array<std::uint8_t, MAX_LITERAL_LENGTH_CODES + DISTANCE_SYMBOLS> lengths {};
        std::size_t total = literal_count + distance_count;
        for (std::size_t i = 0; i < total;) {
            int symbol = decode(m_code_lengths);
            if (symbol < 0)
                return false;
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t value = 0;
            std::uint32_t repeat = 0;
            if (symbol == 16) {
                if (i == 0 || !m_bits.read(2, repeat))
                    return false;
                value = lengths[i - 1];
                repeat += 3;
            } else if (symbol == 17) {
                if (!m_bits.read(3, repeat))
                    return false;
                repeat += 3;
            } else {
                if (!m_bits.read(7, repeat))
                    return false;
                repeat += 11;
            }
            if (repeat > total - i)
                return false;
            std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(i), repeat, value);
            i += repeat;
        }
        // A block that cannot end is damaged.
        if (lengths[END_OF_BLOCK] == 0)
            return false;
        return m_literal.build(std::span(lengths.data(), literal_count))
            && m_distance.build(std::span(lengths.data() + literal_count, distance_count));
    }

    bool codes_block(const HuffmanCode& literal, const HuffmanCode& distance)
    {
        for (;;) {
            int symbol = decode(literal);
            if (symbol < 0)
                return false;
            if (symbol < END_OF_BLOCK) {
                if (!make_room(1))
                    return false;
                m_output[m_position++] = static_cast<std::byte>(symbol);
                continue;
            }
            if (symbol == END_OF_BLOCK)
                return true;

            auto length_index = static_cast<std::size_t>(symbol - FIRST_LENGTH_SYMBOL);
            if (length_index >= LENGTH_BASE.size())
                return false;
            std::uint32_t extra = 0;
            if (!m_bits.read(LENGTH_EXTRA[length_index], extra))
                return false;
            std::size_t length = LENGTH_BASE[length_index] + extra;

            int distance_symbol = decode(distance);
            if (distance_symbol < 0 || !m_bits.read(DISTANCE_EXTRA[distance_symbol], extra))
                return false;
            std::size_t back = DISTANCE_BASE[distance_symbol] + extra;
            // Before the first slide the buffer holds all output so far;
            // after it, exactly one window, the farthest any code reaches.
            if (back > m_position || !make_room(length))
                return false;
            std::byte* to = m_output.data() + m_position;
            const std::byte* from = to - back;
            if (back >= length) {
                std::memcpy(to, from, length);
            } else {
                for (std::size_t i = 0; i < length; ++i)
                    to[i] = from[i];
            }
            m_position += length;
        }
    }

    BitReader m_bits;
    const ZipSink& m_emit;
    std::vector<std::byte> m_output;
    std::size_t m_position = 0;
    std::size_t m_flushed = 0;
    std::optional<Error> m_sink_error;
    HuffmanCode m_literal;
    HuffmanCode m_distance;
    HuffmanCode m_code_lengths;
};

} // namespace

VoidResult inflate_deflate64(ZipRangeReader& input, const ZipSink& emit)
{
    Inflater inflater(input, emit);
    return inflater.run();
}

} // namespace lumendesk::zip
