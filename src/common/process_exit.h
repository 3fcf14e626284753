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

// The argument and environment arrays execve() takes, made before a fork so
// that between the fork and the exec nothing allocates. `argv` and `envp`
// point into the storage beside them (moving the whole keeps them valid).
struct ExecArrays {
    std::vector<std::string> argument_storage;
    std::vector<std::string> environment_storage;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// `program` as the first argument, then `arguments`; our environment with
// `environment_additions`.
ExecArrays exec_arrays(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment_additions);

} // namespace lumendesk
