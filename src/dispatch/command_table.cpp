#include "dispatch/command_table.h"

#include <array>
#include <cstddef>

namespace lumendesk {

namespace {

using enum ArgumentKind;
using enum ArgumentType;

constexpr ArgumentEntry APP = { "", AppHandle };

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

constexpr std::array<CommandEntry, 22> COMMANDS = { {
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
} };

// For every name length, the commands of that length (at most three share
// one), so a lookup never compares more than three names.
constexpr std::size_t MAX_NAME_LENGTH = 48;
constexpr std::size_t MAX_SHARING_LENGTH = 3;
constexpr std::size_t NO_COMMAND = COMMANDS.size();

constexpr auto BY_LENGTH = [] {
    std::array<std::array<std::size_t, MAX_SHARING_LENGTH>, MAX_NAME_LENGTH + 1> table {};
    for (auto& bucket : table)
        bucket.fill(NO_COMMAND);
    for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
        auto& bucket = table[COMMANDS[i].name.size()];
        std::size_t slot = 0;
        while (bucket[slot] != NO_COMMAND)
            ++slot; // more than three of one length fails to compile here
        bucket[slot] = i;
    }
    return table;
}();

} // namespace

std::span<const CommandEntry> command_table()
{
    return COMMANDS;
}

const CommandEntry* find_command(std::string_view name)
{
    if (name.size() > MAX_NAME_LENGTH)
        return nullptr;
    for (std::size_t index : BY_LENGTH[name.size()]) {
        if (index == NO_COMMAND)
            return nullptr;
        if (COMMANDS[index].name == name)
            return &COMMANDS[index];
    }
    return nullptr;
}

} // namespace lumendesk
