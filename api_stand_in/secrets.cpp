/*
 * Produces random tokens and digits, SHA-256 text and salted password hashes on top of OpenSSL,
 * and checks passwords against stored hashes. Hashing and checking share derive, and the stored
 * text carries the scheme, iteration count and salt that a later check needs. A failing OpenSSL
 * call throws, whereas malformed stored text just counts as no match.
 */
#include "secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace lumendesk::api {

namespace {

constexpr int PBKDF2_ITERATIONS = 200000;
constexpr size_t SALT_BYTES = 16;
constexpr size_t HASH_BYTES = 32;
constexpr std::string_view HASH_SCHEME = "pbkdf2_sha256";

// A failed random source throws, so callers never receive the zero-filled buffer. A count of 0
// skips the call and gives an empty vector.
std::vector<unsigned char> random_bytes(size_t count)
{
    std::vector<unsigned char> bytes(count);
    if (count && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("The system's random source failed");
    return bytes;
}

std::string to_hex(const unsigned char* data, size_t size)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text.push_back(DIGITS[data[i] >> 4]);
        text.push_back(DIGITS[data[i] & 0x0F]);
    }
    return text;
}

// Takes both letter cases, and empty text gives empty bytes. In "1g" the parser stops after one
// character, which the end check turns into a refusal. After false, out may hold a partial result.
bool from_hex(std::string_view text, std::vector<unsigned char>& out)
{
    if (text.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (ec != std::errc() || end != text.data() + i + 2)
            return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations)
{
    std::vector<unsigned char> hash(HASH_BYTES);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(hash.size()), hash.data()) != 1)
        throw std::runtime_error("Password hashing failed");
    return hash;
}

} // namespace

std::string random_hex(size_t bytes)
{
    auto data = random_bytes(bytes);
    return to_hex(data.data(), data.size());
}

// Draws a new batch until enough bytes have passed the filter, so it can take several rounds. A
// byte of 137 gives the digit 7.
std::string random_digits(size_t count)
{
    std::string digits;
    while (digits.size() < count) {
        for (unsigned char byte : random_bytes(count)) {
            // 250 is the largest multiple of 10 below 256: dropping the rest
            // keeps every digit equally likely.
            if (byte < 250 && digits.size() < count)
                digits.push_back(static_cast<char>('0' + byte % 10));
        }
    }
    return digits;
}

std::string sha256_hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return to_hex(digest.data(), size);
}

bool equal_in_constant_time(std::string_view a, std::string_view b)
{
    // Texts of different length are refused at once, so the timing can show the length but not the
    // content.
    if (a.size() != b.size())
        return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password)
{
    auto salt = random_bytes(SALT_BYTES);
    auto hash = derive(password, salt, PBKDF2_ITERATIONS);
    return std::string(HASH_SCHEME) + "$" + std::to_string(PBKDF2_ITERATIONS) + "$" + to_hex(salt.data(), salt.size())
        + "$" + to_hex(hash.data(), hash.size());
}

bool verify_password(std::string_view password, std::string_view stored)
{
    std::array<std::string_view, 4> parts;
    size_t start = 0;
    // The last part takes the whole remainder, so a further '$' lands in the hash and fails the
    // hex check. Fewer than three separators are refused here.
    for (size_t i = 0; i < parts.size(); ++i) {
        size_t end = i + 1 < parts.size() ? stored.find('$', start) : stored.size();
        if (end == std::string_view::npos)
            return false;
        parts[i] = stored.substr(start, end - start);
        start = end + 1;
    }
    if (parts[0] != HASH_SCHEME)
        return false;
    // The count comes from the stored text, so raising PBKDF2_ITERATIONS keeps older hashes valid.
    // The upper bound limits how much work one stored entry can demand. Changing HASH_BYTES, in
    // contrast, makes older hashes fail the size comparison below.
    int iterations = 0;
    auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    if (ec != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 || iterations > 10000000)
        return false;
    std::vector<unsigned char> salt, expected;
    if (!from_hex(parts[2], salt) || !from_hex(parts[3], expected) || expected.empty())
        return false;
    auto actual = derive(password, salt, iterations);
    return actual.size() == expected.size() && CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

} // namespace lumendesk::api
