#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumendesk {

// How a child ended: an exit code, or the signal that killed it. Both are
// absent when the status could not be collected.
struct ProcessExit {
    std::optional<int> code;
    std::optional<int> signal;

    bool succeeded() const { return code == 0; }
    bool operator==(const ProcessExit&) const = default;
};

// The exit read from a status that waitpid() returned.
ProcessExit exit_from_wait_status(int status);

// The "NAME=value" entries of a child's environment: ours, with the additions
// in place of variables of the same name.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& additions);

} // namespace lumendesk
