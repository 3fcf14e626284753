/*
 * Works out whether a skill's local configuration is usable and reports the answer as a state with
 * status "not_required", "missing", "invalid" or "ready". The entry's metadata gives the spec and
 * its install path the folder; validation then goes from path containment through storage folder,
 * form definition and required files to single field values. Each stage relies on the earlier
 * ones, and names from the spec or the form are checked for containment before the files they lead
 * to are examined. Nothing is written to disk, and no state is kept between calls.
 */
#include "skills_registry/private_config_evaluation.h"

#include "common/clock.h"
#include "common/strict_json.h"
#include "common/white_space.h"
#include "skills_registry/form_definition.h"
#include "skills_registry/private_config_paths.h"
#include "skills_registry/skill_files.h"
#include "skills_registry/skill_paths.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DEFAULT_ENTRY_TYPE = "form";
constexpr std::string_view LIST_SEPARATOR = "、";

// The error_code overload keeps this from throwing: a path that cannot be examined counts as
// absent, and so does a link whose target is gone.
bool path_exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// Puts the separator before each item but the first, so "a" and "b" give "a、b" and an empty list
// gives an empty text.
std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            text += LIST_SEPARATOR;
        text += items[i];
    }
    return text;
}

// Sorting has to come first, because std::unique drops only equal neighbours: "b", "a", "b"
// becomes "a", "b".
std::vector<std::string> sorted_unique(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Three kinds of number that never equal each other: 1, -1 and 1.0.
enum class NumberKind { NonNegative, Negative, Fraction };

NumberKind number_kind(const Json& value)
{
    if (value.is_number_float())
        return NumberKind::Fraction;
    // nlohmann reports unsigned values as integers too, so they are ruled out before the signed
    // read; 2^63 would otherwise come back negative. A signed value of zero or more falls through
    // and counts as NonNegative, like an unsigned one.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        return NumberKind::Negative;
    return NumberKind::NonNegative;
}

// JSON equality without nlohmann's cross-kind number comparison.
bool same_json_value(const Json& stored, const Json& expected)
{
    if (stored.is_number() && expected.is_number()) {
        NumberKind kind = number_kind(stored);
        if (kind != number_kind(expected))
            return false;
        if (kind == NumberKind::Fraction)
            return stored.get<double>() == expected.get<double>();
        if (kind == NumberKind::Negative)
            return stored.get<std::int64_t>() == expected.get<std::int64_t>();
        // Both values are known to be zero or more here, so reading them as unsigned loses
        // nothing, whichever integer type each is stored in.
        return stored.get<std::uint64_t>() == expected.get<std::uint64_t>();
    }
    // Numbers were settled above, since a signed 1 and an unsigned 1 differ in type yet are equal.
    // From here on a type difference is a real one, such as "1" against true.
    if (stored.type() != expected.type())
        return false;
    if (stored.is_array()) {
        if (stored.size() != expected.size())
            return false;
        for (size_t i = 0; i < stored.size(); ++i) {
            if (!same_json_value(stored[i], expected[i]))
                return false;
        }
        return true;
    }
    if (stored.is_object()) {
        if (stored.size() != expected.size())
            return false;
        // With equal sizes, finding each stored key in the expected object proves the key sets are
        // the same, so one direction is enough and member order plays no part.
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            auto other = expected.find(it.key());
            if (other == expected.end() || !same_json_value(*it, *other))
                return false;
        }
        return true;
    }
    return stored == expected;
}

// Member names joined by "."; every piece, empty ones included, looks into
// an object (never into an array).
const Json* locate_field(const Json& document, std::string_view path)
{
    const Json* current = &document;
    while (true) {
        // For "db.host" the first round looks up "db" and the second "host", where no dot is left
        // and the member is returned. Without a dot, substr takes the whole rest. "db." ends with
        // a lookup of the member named "".
        size_t dot = path.find('.');
        std::string_view piece = path.substr(0, dot);
        if (!current->is_object())
            return nullptr;
        auto found = current->find(piece);
        if (found == current->end())
            return nullptr;
        current = &*found;
        if (dot == std::string_view::npos)
            return current;
        path.remove_prefix(dot + 1);
    }
}

// Decides whether a required field has a usable value. false and 0 count as filled in; null,
// arrays, objects and texts of white space alone do not.
bool filled_in(const Json& value)
{
    if (value.is_boolean() || value.is_number())
        return true;
    if (value.is_string())
        return !trim_white_space(value.get_ref<const std::string&>()).empty();
    return false;
}

bool field_passes(const Json& document, const FormDefinitionField& field)
{
    std::optional<Json> expected = field.expected_value;
    // A null expectation is treated as none at all, so it does not demand that the stored value be
    // null.
    if (expected && expected->is_null())
        expected.reset();
    const Json* value = locate_field(document, field.path);
    // An absent member passes only when the field is optional and expects no value. An expected
    // value therefore makes the member necessary even if the field is not marked required.
    if (!value)
        return !field.required && !expected;
    if (field.required && !filled_in(*value))
        return false;
    if (expected && !same_json_value(*value, *expected))
        return false;
    return true;
}

// The problems of the form's files, in form order.
std::vector<std::string> form_file_problems(const FormDefinition& form, const fs::path& storage,
                                            const std::vector<std::string>& required_files)
{
    std::vector<std::string> problems;
    for (const auto& form_file : form.files) {
        fs::path file = storage / form_file.file;
        // binary_search needs required_files in ascending order; with an unsorted list a required
        // file could be taken for an optional one.
        bool required = std::binary_search(required_files.begin(), required_files.end(), form_file.file);
        // An absent optional file is no problem and its fields are not judged. A required file
        // that vanished after the caller's check goes on to the read and is reported there.
        if (!path_exists(file) && !required)
            continue;
        auto text = read_utf8_file(file);
        if (!text) {
            problems.push_back(form_file.file + " 读取失败: " + text.error().message());
            // A file that cannot be read adds one problem of its own, and the remaining files are
            // still checked.
            continue;
        }
        auto document = strict_json::parse_value(*text);
        if (!document) {
            problems.push_back(form_file.file + " JSON 格式错误: " + document.error().message());
            continue;
        }
        for (const auto& field : form_file.fields) {
            // Fields are reported by label, while file failures above start with the file name;
            // both end up in the same list.
            if (!field_passes(*document, field))
                problems.push_back(field.label);
        }
    }
    return problems;
}

// Takes the state with its common members already set and keeps them. The summary must be built
// before the entries are moved into invalid_fields.
SkillPrivateConfigState outside_paths_state(SkillPrivateConfigState state, std::vector<std::string> entries)
{
    state.status = "invalid";
    state.summary = "私有配置路径必须是 Skill 目录内的相对路径：" + joined(entries);
    state.invalid_fields = std::move(entries);
    return state;
}

} // namespace

SkillPrivateConfigState private_config_not_required()
{
    SkillPrivateConfigState state;
    state.required = false;
    state.status = "not_required";
    state.summary = "该 Skill 无需私有配置";
    state.last_checked_at = rfc3339_utc(now());
    return state;
}

Result<fs::path> skill_install_dir(const SkillRegistryEntry& entry, const fs::path& home)
{
    std::string_view install_path = entry.install_path;
    if (install_path.size() >= 2 && install_path.substr(0, 2) == "~/")
        return home / std::string(install_path.substr(2));
    // Only the "~/" prefix is expanded: "~/skills/a" under "/home/me" becomes "/home/me/skills/a".
    // A bare "~" or "~other/a" is a relative path and ends in the error.
    fs::path path { std::string(install_path) };
    if (path.is_absolute())
        return path;
    return Error("Unable to resolve install path for skill " + entry.code + ": " + entry.install_path);
}

SkillPrivateConfigState validate_private_config(const fs::path& install_dir, const SkillPrivateConfigSpec& spec,
                                                const fs::path& home)
{
    fs::path storage = private_config_storage_dir(install_dir, spec);
    SkillPrivateConfigState state;
    state.last_checked_at = rfc3339_utc(now());
    state.required = true;
    state.entry_type = spec.entry_type ? *spec.entry_type : std::string(DEFAULT_ENTRY_TYPE);
    state.storage_dir = home_relative_path(storage, home);

    if (auto outside = uncontained_spec_paths(install_dir, spec); !outside.empty())
        return outside_paths_state(std::move(state), std::move(outside));

    if (!path_exists(storage)) {
        state.status = "missing";
        state.summary = "缺少本地私有配置目录";
        // The form definition has not been loaded at this point, so only the files named by the
        // spec itself can be listed.
        state.missing_fields = sorted_unique(spec.required_files);
        return state;
    }

    auto form = load_form_definition(install_dir, spec);
    if (!form) {
        state.status = "invalid";
        state.summary = "配置表单元数据异常：" + form.error().message();
        state.invalid_fields = { std::string(DEFAULT_FORM_DEFINITION_FILE) };
        return state;
    }
    // The names of the form's files are known only now, so they need their own containment check
    // before the existence tests below use them.
    if (auto outside = uncontained_form_files(install_dir, spec, *form); !outside.empty())
        return outside_paths_state(std::move(state), std::move(outside));

    std::vector<std::string> required_files = required_config_files(spec.required_files, form->files);
    std::vector<std::string> missing;
    for (const auto& name : required_files) {
        if (!path_exists(storage / name))
            missing.push_back(name);
    }
    // Absent files end the evaluation before any configuration file is opened. If a.json has a bad
    // field and b.json is absent, only b.json is reported until it exists.
    if (!missing.empty()) {
        state.status = "missing";
        state.summary = "缺少本地配置文件：" + joined(missing);
        state.missing_fields = std::move(missing);
        return state;
    }

    std::vector<std::string> problems = form_file_problems(*form, storage, required_files);
    if (problems.empty()) {
        state.status = "ready";
        state.summary = "本地配置已通过校验";
        return state;
    }
    state.status = "invalid";
    // The summary reads the list that the next statement moves away, so these two must stay in
    // this order.
    state.summary = "本地配置不完整或格式错误：" + joined(problems);
    state.invalid_fields = std::move(problems);
    return state;
}

Result<SkillPrivateConfigState> registry_private_config(const SkillRegistryEntry& entry, const SkillPrivateConfigSpec& spec,
                                                        const fs::path& home)
{
    if (!spec.required)
        return private_config_not_required();
    auto install_dir = skill_install_dir(entry, home);
    if (!install_dir)
        return install_dir.error();
    // Once the folder is resolved no error can follow: whatever is wrong with the configuration
    // arrives inside the state.
    return validate_private_config(*install_dir, spec, home);
}

VoidResult registry_private_config_state(SkillRegistryEntry& entry, const fs::path& home)
{
    auto state = registry_private_config(entry, read_private_config_metadata(entry.metadata_raw), home);
    if (!state)
        return state.error();
    entry.private_config = std::move(*state);
    return {};
}

} // namespace lumendesk
