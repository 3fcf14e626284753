/*
 * Joins fixed names onto a folder: the executable's own for the resources, the caller's for
 * Python, whose two program paths both grow from python_dir.
 */
#include "common/app_resources.h"

#include "common/paths.h"

#include <utility>

namespace lumendesk {

std::optional<std::filesystem::path> app_resource_dir()
{
    auto folder = executable_dir();
    if (!folder)
        return std::nullopt;
    return *folder / "resources";
}

PythonEnvPaths python_paths(std::filesystem::path base)
{
    PythonEnvPaths paths;
    paths.python_dir = std::move(base) / "python";
    paths.python_exe = paths.python_dir / "bin" / "python3";
    paths.pip_exe = paths.python_dir / "bin" / "pip";
    return paths;
}

} // namespace lumendesk
