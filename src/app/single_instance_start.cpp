/*
 * Claims the running-instance role for this start, passing along its arguments and working
 * directory, and ends the process when another instance already holds it.
 */
#include "app/single_instance_start.h"

#include "startup/exit_codes.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace lumendesk {

std::unique_ptr<SingleInstance> claim_single_instance(int argc, char** argv)
{
    SecondStart this_start;
    this_start.args.assign(argv, argv + argc);
    // With an error code current_path() does not throw; on failure the directory is sent as an
    // empty string.
    std::error_code ec;
    this_start.cwd = std::filesystem::current_path(ec).string();

    auto folder = single_instance_folder();
    // A missing folder becomes the same kind of error as a failed claim, so one branch below
    // handles both.
    auto claimed = folder ? SingleInstance::claim(*folder, this_start) : Result<std::unique_ptr<SingleInstance>>(folder.error());
    if (!claimed) {
        std::cerr << "[App] Single-instance check unavailable, starting anyway: " << claimed.error().message() << std::endl;
        return nullptr;
    }
    if ((*claimed)->role() == InstanceRole::Second) {
        std::cout.flush();
        std::exit(EXIT_REQUESTED);
    }
    return std::move(*claimed);
}

} // namespace lumendesk
