#include "skills_registry/frontmatter.h"

#include "common/paths.h"
#include "common/white_space.h"
#include "skills_registry/skill_files.h"

#include <vector>

namespace lumendesk {

namespace {

// Lines end at a line feed, which takes a carriage return directly before
// it along; the last line needs no line feed, and a final line feed opens
// no further line.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string_view strip_all(std::string_view text, char quote)
{
    while (!text.empty() && text.front() == quote)
        text.remove_prefix(1);
    while (!text.empty() && text.back() == quote)
        text.remove_suffix(1);
    return text;
}

std::string value_rule(std::string_view raw)
{
    std::string_view value = trim_white_space(raw);
    value = strip_all(value, '"');
    value = strip_all(value, '\'');
    return std::string(trim_white_space(value));
}

} // namespace

std::optional<std::string> frontmatter_value(std::string_view text, std::string_view key)
{
    for (std::string_view line : split_lines(text)) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        if (trim_white_space(line.substr(0, colon)) == key)
            return value_rule(line.substr(colon + 1));
    }
    return std::nullopt;
}

Result<SkillFrontmatter> parse_skill_frontmatter(const std::filesystem::path& skill_dir)
{
    std::filesystem::path file = skill_dir / "SKILL.md";
    auto text = read_utf8_file(file);
    if (!text)
        return Error("Failed to read " + path_text(file) + ": " + text.error().message());

    SkillFrontmatter frontmatter;
    std::vector<std::string_view> lines = split_lines(*text);
    if (lines.empty() || trim_white_space(lines.front()) != "---")
        return frontmatter;

    std::string block;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (trim_white_space(line) == "---")
            break;
        if (i > 1)
            block += '\n';
        block += line;
        if (trim_white_space(line).empty() || line.front() == ' ' || line.front() == '\t')
            continue;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        frontmatter.metadata[std::string(trim_white_space(line.substr(0, colon)))] = value_rule(line.substr(colon + 1));
    }
    frontmatter.name = frontmatter_value(block, "name");
    frontmatter.description = frontmatter_value(block, "description");
    frontmatter.version = frontmatter_value(block, "version");
    frontmatter.category = frontmatter_value(block, "category");
    return frontmatter;
}

} // namespace lumendesk
