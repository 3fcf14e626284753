/*
 * Turns escaped bytes back into raw ones in a single left-to-right pass, so "%2541" becomes "%41"
 * and is not decoded twice.
 */
#include "common/percent_decode.h"

#include "common/hex_digit.h"

namespace lumendesk {

std::string percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text; a final "%4" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

} // namespace lumendesk
