#pragma once

#include <filesystem>
#include <optional>

namespace lumendesk {

// The application's resources: the folder `resources` beside the running
// executable (it holds skills-builtin, skills-manifest.json and the Python
// runtime). None when the executable's folder cannot be found.
std::optional<std::filesystem::path> app_resource_dir();

// The shipped Python runtime below a base folder (callers pass
// app_resource_dir()): a virtual environment whose programs live in `bin`.
struct PythonEnvPaths {
    std::filesystem::path python_dir; // base/python
    std::filesystem::path python_exe; // base/python/bin/python3
    std::filesystem::path pip_exe;    // base/python/bin/pip
};

// Path arithmetic only; looks at no file.
PythonEnvPaths python_paths(std::filesystem::path base);

} // namespace lumendesk
