#include "common/text_case.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace lumendesk {

namespace {

icu::UnicodeString from_utf8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string unicode_upper(std::string_view text)
{
    return to_utf8(from_utf8(text).toUpper(icu::Locale::getRoot()));
}

std::string ascii_lower(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::string unicode_lower(std::string_view text)
{
    // ASCII text maps to ASCII alone, A to Z to a to z: no need to go
    // through UTF-16 (skill names are mostly ASCII, and a listing sorts
    // thousands of them).
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return ascii_lower(text);
    return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot()));
}

} // namespace lumendesk
