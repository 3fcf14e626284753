#pragma once

#include "common/json_text.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumendesk {

// The front matter of a skill's SKILL.md: a block between a first line "---"
// and the next line "---" (or the end of the file) of flat "key: value"
// lines. Every value is text; there is no nesting, list or typing.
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
// trimmed, equals `key`; indentation plays no part. The value is the rest
// after that colon, trimmed, stripped of every double quote at either end,
// then of every single quote at either end, and trimmed again (no escapes).
std::optional<std::string> frontmatter_value(std::string_view text, std::string_view key);

} // namespace lumendesk
