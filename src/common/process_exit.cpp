/*
 * Prepares in the parent what a child needs for execve(), and afterwards translates the status it
 * leaves behind. exec_arrays() fills its environment storage through environment_with() and then
 * lays null-terminated pointer arrays over the finished strings.
 */
#include "common/process_exit.h"

#include <sys/wait.h>

#include <algorithm>
#include <string_view>

extern char** environ;

namespace lumendesk {

ProcessExit exit_from_wait_status(int status)
{
    ProcessExit exit;
    // A status that is neither an exit nor a death by signal, such as a stop, leaves both fields
    // empty.
    if (WIFEXITED(status))
        exit.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit.signal = WTERMSIG(status);
    return exit;
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& additions)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Without a "=", find() gives npos and the whole entry counts as the name.
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = std::any_of(additions.begin(), additions.end(), [&](const auto& addition) { return addition.first == name; });
        if (!replaced)
            entries.emplace_back(text);
    }
    for (const auto& [name, value] : additions)
        entries.push_back(name + "=" + value);
    return entries;
}

ExecArrays exec_arrays(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment_additions)
{
    ExecArrays arrays;
    arrays.argument_storage.reserve(arguments.size() + 1);
    arrays.argument_storage.push_back(program);
    arrays.argument_storage.insert(arrays.argument_storage.end(), arguments.begin(), arguments.end());
    arrays.environment_storage = environment_with(environment_additions);
    // Pointers are taken only once both storages are complete: a later push_back could move the
    // strings and leave argv or envp dangling.
    for (auto& argument : arrays.argument_storage)
        arrays.argv.push_back(argument.data());
    arrays.argv.push_back(nullptr);
    for (auto& entry : arrays.environment_storage)
        arrays.envp.push_back(entry.data());
    arrays.envp.push_back(nullptr);
    return arrays;
}

} // namespace lumendesk
