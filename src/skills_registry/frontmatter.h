#pragma once

#include "common/json_text.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumendesk {

// The front matter of a skill's SKILL.md: a block between a first line "---"
// (after a byte-order mark and blank lines, if any) and the next line "---"
// (or the end of the file) of "key: value" lines. Values are read as a YAML
// reader reads strings: plain, single- or double-quoted (with escapes),
// literal or folded block scalars, over several lines where YAML takes
// them. A value YAML gives as no string (a list, a tag, broken quoting)
// keeps the flat reading: trimmed, quotes stripped from both ends. There is
// no nesting and no typing: every value is text.
struct SkillFrontmatter {
    // The first line of the whole block, indented or not, with that key.
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> version;
    std::optional<std::string> category;
    // Every top-level line (not blank, not starting with a space or tab,
    // holding a colon): key -> value as a JSON string, the last line of a
    // key winning; always an object, empty without a front matter.
    Json metadata = Json::object();
};

// Reads SKILL.md in the folder. Its only error is the failed read:
// "Failed to read {SKILL.md path}: {reason}" (also for text that is not
// UTF-8). Missing or odd front matter is no error; required keys are the
// caller's concern.
Result<SkillFrontmatter> parse_skill_frontmatter(const std::filesystem::path& skill_dir);

// The value of the first line of `text` whose part before its first colon,
// trimmed, equals `key`; indentation plays no part, and lines that belong
// to an earlier key's value are not keys.
std::optional<std::string> frontmatter_value(std::string_view text, std::string_view key);

} // namespace lumendesk
