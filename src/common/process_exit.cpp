#include "common/process_exit.h"

#include <sys/wait.h>

#include <algorithm>
#include <string_view>

extern char** environ;

namespace lumendesk {

ProcessExit exit_from_wait_status(int status)
{
    ProcessExit exit;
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
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = std::any_of(additions.begin(), additions.end(), [&](const auto& addition) { return addition.first == name; });
        if (!replaced)
            entries.emplace_back(text);
    }
    for (const auto& [name, value] : additions)
        entries.push_back(name + "=" + value);
    return entries;
}

} // namespace lumendesk
