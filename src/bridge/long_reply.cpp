#include "bridge/long_reply.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace lumendesk {

namespace {

constexpr std::string_view ARRAY_HEAD = R"({"ok":true,"value":[)";

// The end of the value that starts at `at` (a scalar, a string, an object or
// an array of compact JSON): the position of the ',' or ']' after it at the
// outer level, or npos when the text ends first.
size_t element_end(std::string_view text, size_t at)
{
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            // To the closing quote, past escaped characters.
            for (++at;;) {
                at = text.find_first_of("\"\\", at);
                if (at == std::string_view::npos)
                    return at;
                if (text[at] == '"')
                    break;
                at += 2;
            }
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0)
                return at;
            --depth;
        } else if (c == ',' && depth == 0) {
            return at;
        }
        ++at;
    }
    return std::string_view::npos;
}

std::string whole_line(std::string_view reply_text)
{
    std::string body;
    body.reserve(reply_text.size() + 1);
    body.append(reply_text);
    body += '\n';
    return body;
}

} // namespace

std::string long_reply_body(std::string_view reply_text)
{
    if (!reply_text.starts_with(ARRAY_HEAD))
        return whole_line(reply_text);
    // Each line's slice of the array's text, elements and the commas between them.
    std::vector<std::pair<size_t, size_t>> lines;
    size_t items = 0;
    size_t at = ARRAY_HEAD.size();
    size_t line_start = at;
    if (at < reply_text.size() && reply_text[at] == ']') {
        ++at;
    } else {
        for (;;) {
            const size_t end = element_end(reply_text, at);
            if (end == std::string_view::npos || end == at)
                return whole_line(reply_text);
            ++items;
            const bool last = reply_text[end] == ']';
            if (last || end - line_start >= LONG_REPLY_LINE_BYTES) {
                lines.emplace_back(line_start, end);
                line_start = end + 1;
            }
            at = end + 1;
            if (last)
                break;
            if (reply_text[end] != ',')
                return whole_line(reply_text);
        }
    }
    if (reply_text.substr(at) != "}")
        return whole_line(reply_text);

    std::string body = fmt::format(R"({{"ok":true,"items":{}}})", items);
    body += '\n';
    body.reserve(body.size() + reply_text.size() + 3 * lines.size());
    for (const auto& [first, end] : lines) {
        body += '[';
        body.append(reply_text.substr(first, end - first));
        body += "]\n";
    }
    return body;
}

} // namespace lumendesk
