#include "skills_registry/frontmatter.h"

#include "common/paths.h"
#include "common/white_space.h"
#include "skills_registry/skill_files.h"

#include <cstdint>
#include <vector>

namespace lumendesk {

namespace {

// Lines end at a line feed, a carriage return and line feed, or a lone
// carriage return (files saved with classic Mac line ends); the last line
// needs no line end, and a final line end opens no further line.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

bool blank(std::string_view line)
{
    return trim_white_space(line).empty();
}

bool indented(std::string_view line)
{
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

// Indentation of a line holding a key: its leading spaces and tabs.
size_t key_indent(std::string_view line)
{
    size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t'))
        ++n;
    return n;
}

size_t leading_spaces(std::string_view line)
{
    size_t n = 0;
    while (n < line.size() && line[n] == ' ')
        ++n;
    return n;
}

bool space_or_tab(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim_spaces_and_tabs(std::string_view text)
{
    while (!text.empty() && space_or_tab(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space_or_tab(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view strip_all(std::string_view text, char quote)
{
    while (!text.empty() && text.front() == quote)
        text.remove_prefix(1);
    while (!text.empty() && text.back() == quote)
        text.remove_suffix(1);
    return text;
}

// The reading of a value that a YAML reader would not give as a string
// (broken quoting, text with ": ", collections, tags, a lone comment): the
// text trimmed; quotes come off only where a pair encloses the whole text,
// and then every double and every single quote at both ends, as the flat
// rules always read such values.
std::string flat_value(std::string_view raw)
{
    std::string_view value = trim_white_space(raw);
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return std::string(value);
    value = strip_all(value, '"');
    value = strip_all(value, '\'');
    return std::string(trim_white_space(value));
}

// Nothing but white space and perhaps a comment (which needs white space
// before its "#") is left after a scalar.
bool only_comment_after(std::string_view rest)
{
    if (rest.empty())
        return true;
    if (!space_or_tab(rest.front()))
        return false;
    rest = trim_spaces_and_tabs(rest);
    return rest.empty() || rest.front() == '#';
}

// Where a comment begins in a plain scalar's line: a "#" after a space or
// tab; npos without one.
size_t comment_start(std::string_view text)
{
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '#' && space_or_tab(text[i - 1]))
            return i;
    }
    return std::string_view::npos;
}

bool looks_like_mapping(std::string_view text)
{
    return text.find(": ") != std::string_view::npos || text.find(":\t") != std::string_view::npos
           || (!text.empty() && text.back() == ':');
}

void append_utf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::optional<std::uint32_t> hex_digits(std::string_view text, size_t at, size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    std::uint32_t value = 0;
    for (size_t i = at; i < at + count; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

struct Scalar {
    std::string value;
    size_t next; // the first line after the ones the value took
};

using Lines = std::vector<std::string_view>;

// A quoted scalar, which may run over several lines: each line break
// between two lines reads as a space, each empty line between them as a
// line feed, and white space around the break is dropped. Double quotes
// take backslash escapes (a backslash at the end of a line joins the next
// line without a space); single quotes take '' for one quote. Absent when
// the quote is never closed, an escape is unknown, a following line is not
// indented past the key, or anything but a comment follows the closing
// quote.
std::optional<Scalar> quoted_scalar(const Lines& lines, size_t index, std::string_view text, size_t parent_indent)
{
    const char quote = text.front();
    std::string out;
    size_t kept = 0; // the part of `out` that trailing white space may not be dropped from
    std::string_view line = text.substr(1);
    for (;;) {
        size_t i = 0;
        bool escaped_break = false;
        while (i < line.size()) {
            char c = line[i];
            if (c == quote) {
                if (quote == '\'' && i + 1 < line.size() && line[i + 1] == '\'') {
                    out += '\'';
                    kept = out.size();
                    i += 2;
                    continue;
                }
                if (!only_comment_after(line.substr(i + 1)))
                    return std::nullopt;
                return Scalar { std::move(out), index + 1 };
            }
            if (c == '\\' && quote == '"') {
                if (i + 1 == line.size()) {
                    escaped_break = true;
                    break;
                }
                char e = line[i + 1];
                i += 2;
                std::uint32_t code = 0;
                size_t digits = 0;
                switch (e) {
                case '0': out += '\0'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 't':
                case '\t': out += '\t'; break;
                case 'n': out += '\n'; break;
                case 'v': out += '\v'; break;
                case 'f': out += '\f'; break;
                case 'r': out += '\r'; break;
                case 'e': out += '\x1B'; break;
                case ' ': out += ' '; break;
                case '"': out += '"'; break;
                case '/': out += '/'; break;
                case '\\': out += '\\'; break;
                case 'N': append_utf8(out, 0x85); break;
                case '_': append_utf8(out, 0xA0); break;
                case 'L': append_utf8(out, 0x2028); break;
                case 'P': append_utf8(out, 0x2029); break;
                case 'x': digits = 2; break;
                case 'u': digits = 4; break;
                case 'U': digits = 8; break;
                default: return std::nullopt;
                }
                if (digits) {
                    auto value = hex_digits(line, i, digits);
                    if (!value)
                        return std::nullopt;
                    code = *value;
                    i += digits;
                    if (code >= 0xD800 && code <= 0xDBFF && digits == 4 && line.substr(i, 2) == "\\u") {
                        auto low = hex_digits(line, i + 2, 4);
                        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                            i += 6;
                        }
                    }
                    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                        return std::nullopt;
                    append_utf8(out, code);
                }
                kept = out.size();
                continue;
            }
            out += c;
            ++i;
        }
        if (!escaped_break) {
            while (out.size() > kept && space_or_tab(out.back()))
                out.pop_back();
        }
        size_t empties = 0;
        ++index;
        while (index < lines.size() && blank(lines[index])) {
            ++empties;
            ++index;
        }
        if (index >= lines.size() || key_indent(lines[index]) <= parent_indent)
            return std::nullopt;
        if (empties)
            out.append(empties, '\n');
        else if (!escaped_break)
            out += ' ';
        kept = out.size();
        line = lines[index];
        size_t skip = 0;
        while (skip < line.size() && space_or_tab(line[skip]))
            ++skip;
        line.remove_prefix(skip);
    }
}

// A literal (|) or folded (>) block scalar: its header may carry a chomping
// indicator (- strips the final line breaks, + keeps them all, none keeps
// one) and an indentation digit, in either order. The content is the lines
// indented at least as far as the first of them (or the digit says); a
// folded scalar joins neighbouring lines with a space, except around empty
// lines and lines indented further.
std::optional<Scalar> block_scalar(const Lines& lines, size_t index, std::string_view text, size_t parent_indent)
{
    const bool folded = text.front() == '>';
    char chomping = 0;
    size_t increment = 0;
    size_t at = 1;
    for (; at < text.size() && at <= 2; ++at) {
        char c = text[at];
        if ((c == '-' || c == '+') && !chomping)
            chomping = c;
        else if (c >= '1' && c <= '9' && !increment)
            increment = static_cast<size_t>(c - '0');
        else
            break;
    }
    if (!only_comment_after(text.substr(at)))
        return std::nullopt;

    auto all_spaces = [](std::string_view line) { return leading_spaces(line) == line.size(); };
    size_t pos = index + 1;
    size_t indent = 0;
    size_t breaks = 0;
    if (increment) {
        indent = parent_indent + increment;
    } else {
        size_t widest = 0;
        size_t k = pos;
        while (k < lines.size() && all_spaces(lines[k])) {
            widest = std::max(widest, lines[k].size());
            ++k;
        }
        if (k < lines.size())
            widest = std::max(widest, leading_spaces(lines[k]));
        indent = std::max(parent_indent + 1, widest);
    }
    auto is_break = [&](std::string_view line) { return all_spaces(line) && line.size() <= indent; };
    auto is_content = [&](std::string_view line) { return !is_break(line) && leading_spaces(line) >= indent; };
    while (pos < lines.size() && is_break(lines[pos])) {
        ++breaks;
        ++pos;
    }

    std::string out;
    bool any_line = false;
    while (pos < lines.size() && is_content(lines[pos])) {
        out.append(breaks, '\n');
        std::string_view content = lines[pos].substr(indent);
        bool leading_non_space = !space_or_tab(content.front());
        out += content;
        any_line = true;
        ++pos;
        breaks = 0;
        while (pos < lines.size() && is_break(lines[pos])) {
            ++breaks;
            ++pos;
        }
        if (pos < lines.size() && is_content(lines[pos])) {
            if (folded && leading_non_space && !space_or_tab(lines[pos][indent])) {
                if (!breaks)
                    out += ' ';
            } else {
                out += '\n';
            }
        }
    }
    if (chomping != '-' && any_line)
        out += '\n';
    if (chomping == '+')
        out.append(breaks, '\n');
    return Scalar { std::move(out), pos };
}

// A plain scalar: the text up to a comment, continued by the following
// lines indented past the key (a single line break reads as a space, each
// empty line as a line feed). Absent for text that a YAML reader takes for
// something other than a string.
std::optional<Scalar> plain_scalar(const Lines& lines, size_t index, std::string_view text, size_t parent_indent)
{
    const std::string_view indicators = "[]{},#&*!|>'\"%@`";
    char first = text.front();
    if (indicators.find(first) != std::string_view::npos)
        return std::nullopt;
    if ((first == '-' || first == '?' || first == ':') && (text.size() == 1 || space_or_tab(text[1])))
        return std::nullopt;
    auto cut = [](std::string_view piece) {
        size_t comment = comment_start(piece);
        bool ends = comment != std::string_view::npos;
        if (ends)
            piece = piece.substr(0, comment);
        return std::pair { trim_white_space(piece), ends };
    };
    auto [head, ended] = cut(text);
    if (looks_like_mapping(head))
        return std::nullopt;
    std::string out(head);
    size_t next = index + 1;
    size_t pos = index + 1;
    size_t empties = 0;
    while (!ended && pos < lines.size()) {
        std::string_view line = lines[pos];
        if (blank(line)) {
            ++empties;
            ++pos;
            continue;
        }
        if (key_indent(line) <= parent_indent || trim_white_space(line).front() == '#')
            break;
        auto [piece, piece_ended] = cut(trim_white_space(line));
        if (looks_like_mapping(piece))
            return std::nullopt;
        if (empties)
            out.append(empties, '\n');
        else
            out += ' ';
        out += piece;
        empties = 0;
        ended = piece_ended;
        next = ++pos;
    }
    return Scalar { std::move(out), next };
}

std::optional<Scalar> scalar_at(const Lines& lines, size_t index, std::string_view text, size_t parent_indent)
{
    switch (text.front()) {
    case '"':
    case '\'': return quoted_scalar(lines, index, text, parent_indent);
    case '|':
    case '>': return block_scalar(lines, index, text, parent_indent);
    default: return plain_scalar(lines, index, text, parent_indent);
    }
}

// The value of the key on line `index`, whose colon stands at `colon`, and
// the first line after it. The value is read as a YAML reader reads a
// string; where that reader would give no string, the flat reading of the
// rest of the line stands and no further line is taken.
Scalar key_value(const Lines& lines, size_t index, size_t colon)
{
    std::string_view line = lines[index];
    std::string_view rest = line.substr(colon + 1);
    std::string_view text = trim_white_space(rest);
    size_t parent = key_indent(line);
    std::optional<Scalar> scalar;
    if (!text.empty() && text.front() != '#') {
        scalar = scalar_at(lines, index, text, parent);
    } else {
        // The value may start on the next line, indented past the key.
        size_t next = index + 1;
        while (next < lines.size() && blank(lines[next]))
            ++next;
        if (next < lines.size() && key_indent(lines[next]) > parent) {
            std::string_view start = trim_white_space(lines[next]);
            bool sequence = start.front() == '-' && (start.size() == 1 || space_or_tab(start[1]));
            if (start.front() != '#' && !sequence)
                scalar = scalar_at(lines, next, start, parent);
        }
    }
    if (scalar)
        return std::move(*scalar);
    return Scalar { flat_value(rest), index + 1 };
}

struct Entry {
    std::string key;
    std::string value;
    bool top_level;
};

// Every line holding a colon, in order, that is not part of an earlier
// key's value.
std::vector<Entry> entries(const Lines& lines)
{
    std::vector<Entry> found;
    size_t index = 0;
    while (index < lines.size()) {
        std::string_view line = lines[index];
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            ++index;
            continue;
        }
        Scalar scalar = key_value(lines, index, colon);
        found.push_back({ std::string(trim_white_space(line.substr(0, colon))), std::move(scalar.value),
                          !blank(line) && !indented(line) });
        index = std::max(scalar.next, index + 1);
    }
    return found;
}

std::optional<std::string> first_value(const std::vector<Entry>& found, std::string_view key)
{
    for (const auto& entry : found) {
        if (entry.key == key)
            return entry.value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> frontmatter_value(std::string_view text, std::string_view key)
{
    return first_value(entries(split_lines(text)), key);
}

Result<SkillFrontmatter> parse_skill_frontmatter(const std::filesystem::path& skill_dir)
{
    std::filesystem::path file = skill_dir / "SKILL.md";
    auto text = read_utf8_file(file);
    if (!text)
        return Error("Failed to read " + path_text(file) + ": " + text.error().message());

    SkillFrontmatter frontmatter;
    std::string_view content = *text;
    if (content.starts_with("\xEF\xBB\xBF"))
        content.remove_prefix(3);
    Lines lines = split_lines(content);
    size_t opening = 0;
    while (opening < lines.size() && blank(lines[opening]))
        ++opening;
    if (opening == lines.size() || trim_white_space(lines[opening]) != "---")
        return frontmatter;

    Lines block;
    for (size_t i = opening + 1; i < lines.size() && trim_white_space(lines[i]) != "---"; ++i)
        block.push_back(lines[i]);
    std::vector<Entry> found = entries(block);
    for (const auto& entry : found) {
        if (entry.top_level)
            frontmatter.metadata[entry.key] = entry.value;
    }
    frontmatter.name = first_value(found, "name");
    frontmatter.description = first_value(found, "description");
    frontmatter.version = first_value(found, "version");
    frontmatter.category = first_value(found, "category");
    return frontmatter;
}

} // namespace lumendesk
