/*
 * Turns the text values of a skill's front matter into a SkillPrivateConfigSpec.
 * read_private_config_metadata looks keys up through member, and the readers behind it take a null
 * pointer or a value of the wrong JSON type as nothing given, so bad metadata yields defaults and
 * not an error. The two yes/no keys come first and decide whether the rest is read at all.
 */
#include "skills_registry/private_config_metadata.h"

#include "common/white_space.h"

namespace lumendesk {

namespace {

// The pointer leads into `metadata` and is valid only as long as that object lives unchanged.
const Json* member(const Json& metadata, std::string_view key)
{
    auto found = metadata.find(key);
    return found == metadata.end() ? nullptr : &*found;
}

std::optional<std::string> trimmed_text(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    std::string_view text = trim_white_space(value->get_ref<const std::string&>());
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

// Empty pieces are kept and the result has at least one: "a,,b" gives "a", "", "b", and an empty
// text gives one empty piece. The pieces are views into `text`.
std::vector<std::string_view> split_at_commas(std::string_view text)
{
    std::vector<std::string_view> pieces;
    while (true) {
        size_t comma = text.find(',');
        pieces.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return pieces;
        text.remove_prefix(comma + 1);
    }
}

} // namespace

YesNo parse_yes_no(const Json* value)
{
    if (!value || !value->is_string())
        return YesNo::Unset;
    std::string text(trim_white_space(value->get_ref<const std::string&>()));
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (text == "1" || text == "yes" || text == "true")
        return YesNo::Yes;
    if (text == "0" || text == "no" || text == "false")
        return YesNo::No;
    return YesNo::Unset;
}

std::optional<TemplateFilePair> split_key_value_pair(std::string_view piece)
{
    size_t equals = piece.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    // Only the first "=" separates, so "a = b=c" gives target "a" and template "b=c".
    std::string_view target = trim_white_space(piece.substr(0, equals));
    std::string_view template_file = trim_white_space(piece.substr(equals + 1));
    if (target.empty() || template_file.empty())
        return std::nullopt;
    return TemplateFilePair { std::string(target), std::string(template_file) };
}

SkillPrivateConfigSpec read_private_config_metadata(const Json& metadata)
{
    SkillPrivateConfigSpec spec;
    if (!metadata.is_object())
        return spec;
    // One Yes is enough: a "no" under the first key does not cancel a "yes" under the second.
    spec.required = parse_yes_no(member(metadata, PRIVATE_CONFIG_REQUIRED_KEY)) == YesNo::Yes
        || parse_yes_no(member(metadata, HAS_PRIVATE_CONFIG_KEY)) == YesNo::Yes;
    if (!spec.required)
        return spec;

    spec.form_path = trimmed_text(member(metadata, PRIVATE_CONFIG_FORM_PATH_KEY));
    spec.storage_dir = trimmed_text(member(metadata, PRIVATE_CONFIG_STORAGE_DIR_KEY));
    spec.entry_type = trimmed_text(member(metadata, PRIVATE_CONFIG_ENTRY_TYPE_KEY));

    if (const Json* files = member(metadata, PRIVATE_CONFIG_REQUIRED_FILES_KEY); files && files->is_string()) {
        for (std::string_view piece : split_at_commas(files->get_ref<const std::string&>())) {
            std::string_view name = trim_white_space(piece);
            if (!name.empty())
                spec.required_files.emplace_back(name);
        }
    }
    if (const Json* pairs = member(metadata, PRIVATE_CONFIG_TEMPLATE_FILES_KEY); pairs && pairs->is_string()) {
        // A malformed piece is dropped alone: "a=b, c, d=e" still gives two pairs.
        for (std::string_view piece : split_at_commas(pairs->get_ref<const std::string&>())) {
            if (auto pair = split_key_value_pair(piece))
                spec.template_files.push_back(std::move(*pair));
        }
    }
    return spec;
}

} // namespace lumendesk
