/*
 * Declares the fixed list of commands with their run modes and arguments, and finds an entry by
 * name. The entries stay in their written order, while a second array, computed at compile time,
 * lists their positions sorted by name. A lookup searches that array and follows the position it
 * finds back to the entry. All of it is constant data with static storage, so returned spans and
 * pointers stay valid while the program runs.
 */
#include "dispatch/command_table.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace lumendesk {

namespace {

using enum ArgumentKind;
using enum ArgumentType;

// The empty key marks a value that does not come from the payload, and the type keeps its default,
// None.
constexpr ArgumentEntry APP = { "", AppHandle };

// The command entries keep spans over these arrays, not copies, so the arrays must stay at
// namespace scope. A key here must be spelled exactly as the body asks for it.
constexpr std::array<ArgumentEntry, 1> ARGS_GREET = { { { "name", Required, Text } } };
constexpr std::array<ArgumentEntry, 0> ARGS_NONE = {};
constexpr std::array<ArgumentEntry, 1> ARGS_APP = { { APP } };
constexpr std::array<ArgumentEntry, 2> ARGS_ALWAYS_ON_TOP = { { { "", Window }, { "alwaysOnTop", Required, Boolean } } };
constexpr std::array<ArgumentEntry, 3> ARGS_SET_STATUS = { { APP, { "skillCode", Required, Text }, { "nextStatus", Required, Text } } };
constexpr std::array<ArgumentEntry, 2> ARGS_REFRESH = { { APP, { "defaultSourceTypeForNew", Optional, Text } } };
constexpr std::array<ArgumentEntry, 2> ARGS_SOURCE_PATH = { { APP, { "sourcePath", Required, Text } } };
constexpr std::array<ArgumentEntry, 3> ARGS_RENAME_IMPORT = { { APP, { "importToken", Required, Text }, { "newSkillCode", Required, Text } } };
constexpr std::array<ArgumentEntry, 2> ARGS_IMPORT_TOKEN = { { APP, { "importToken", Required, Text } } };
constexpr std::array<ArgumentEntry, 3> ARGS_INSTALL_IMPORT = { { APP, { "importToken", Required, Text }, { "replaceExisting", Required, Boolean } } };
constexpr std::array<ArgumentEntry, 3> ARGS_INSTALL_REMOTE = { { APP, { "packageUrl", Required, Text }, { "expectedVersion", Optional, Text } } };
constexpr std::array<ArgumentEntry, 2> ARGS_SKILL_CODE = { { APP, { "skillCode", Required, Text } } };
constexpr std::array<ArgumentEntry, 3> ARGS_SAVE_FORM = { { APP, { "skillCode", Required, Text }, { "values", Required, FormInputList } } };

// The length is deduced, and the sorted index takes its size from it, so a new entry needs no
// count changed. An entry's place here does not affect lookup.
constexpr auto COMMANDS = std::to_array<CommandEntry>({
    { "greet", RunMode::Inline, ARGS_GREET },
    { "get_desktop_arch", RunMode::Inline, ARGS_NONE },
    { "quit_application", RunMode::Inline, ARGS_APP },
    { "set_always_on_top", RunMode::Task, ARGS_ALWAYS_ON_TOP },
    { "get_python_path", RunMode::Inline, ARGS_APP },
    { "setup_python_environment", RunMode::Task, ARGS_APP },
    { "list_installed_skills", RunMode::Queued, ARGS_APP },
    { "set_installed_skill_status", RunMode::Queued, ARGS_SET_STATUS },
    { "refresh_installed_skills_registry", RunMode::Queued, ARGS_REFRESH },
    { "inspect_installed_skills_consistency", RunMode::Queued, ARGS_APP },
    { "repair_installed_skills_registry", RunMode::Queued, ARGS_APP },
    { "preview_skill_import", RunMode::Queued, ARGS_SOURCE_PATH },
    { "rename_skill_import_preview", RunMode::Queued, ARGS_RENAME_IMPORT },
    { "discard_skill_import_preview", RunMode::Queued, ARGS_IMPORT_TOKEN },
    { "install_skill_import", RunMode::Queued, ARGS_INSTALL_IMPORT },
    { "install_remote_skill", RunMode::Task, ARGS_INSTALL_REMOTE },
    { "uninstall_installed_skill", RunMode::Queued, ARGS_SKILL_CODE },
    { "get_installed_skill_private_config_status", RunMode::Queued, ARGS_SKILL_CODE },
    { "init_installed_skill_private_config", RunMode::Queued, ARGS_SKILL_CODE },
    { "get_installed_skill_private_config_form", RunMode::Queued, ARGS_SKILL_CODE },
    { "save_installed_skill_private_config_form", RunMode::Queued, ARGS_SAVE_FORM },
    { "open_installed_skill_private_config", RunMode::Queued, ARGS_SKILL_CODE },
});

constexpr std::string_view name_at(std::size_t index)
{
    return COMMANDS[index].name;
}

// The table's positions in the order of their names, for a binary search.
constexpr auto BY_NAME = [] {
    std::array<std::size_t, COMMANDS.size()> order {};
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts positions, not entries: discard_skill_import_preview comes first by name and stands at
    // position 13, get_desktop_arch follows at position 1, so the result begins 13, 1.
    std::ranges::sort(order, {}, name_at);
    return order;
}();
// Equal names would be neighbours after the sort, so comparing adjacent pairs is enough to stop
// the build on a duplicate.
static_assert(std::ranges::adjacent_find(BY_NAME, {}, name_at) == BY_NAME.end(), "two commands of the table share a name");

} // namespace

std::span<const CommandEntry> command_table()
{
    return COMMANDS;
}

const CommandEntry* find_command(std::string_view name)
{
    // This gives the first name not less than the one wanted, which need not be equal. "get" lands
    // on get_desktop_arch and fails the comparison below; "zoom" sorts after every name and gives
    // the end, which must be tested before it is dereferenced.
    auto found = std::ranges::lower_bound(BY_NAME, name, {}, name_at);
    if (found == BY_NAME.end() || name_at(*found) != name)
        return nullptr;
    return &COMMANDS[*found];
}

} // namespace lumendesk
