#pragma once

// One running instance per user. The first start holds a lock and listens
// on a private local socket; a later start hands its command line and
// working folder to it and ends.

#include "common/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumendesk {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

enum class InstanceRole {
    First,  // this process holds the lock; start the program
    Second, // another instance runs and was told about this start; end now
};

class SingleInstance {
public:
    // Checks for a running instance with the lock and socket in `folder`
    // (a private folder of this user). An error means the check could not be
    // made at all; the caller may then run on its own.
    static Result<std::unique_ptr<SingleInstance>> claim(const std::filesystem::path& folder, const SecondStart& this_start);

    virtual ~SingleInstance() = default;

    virtual InstanceRole role() const = 0;

    // First instance only: delivers every later start, on a thread of its
    // own, from processes of this user only. Starts that came before the
    // call wait for it.
    virtual void listen(std::function<void(SecondStart)> on_second_start) = 0;
};

// $XDG_RUNTIME_DIR when it is a private folder of this user, else our
// private folder under the temporary folder.
Result<std::filesystem::path> single_instance_folder();

} // namespace lumendesk
