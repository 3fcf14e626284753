#pragma once

// The Python runtime shipped among the application's resources (a virtual
// environment the build makes from the system's python3) and the install of
// the active skills' requirements with its pip. It runs once in the
// background at every start and again on request; only one run, and so one
// pip, is under way at any time.
//
// `resource_directory` is the application's resource directory as the
// desktop layer reports it (the executable's folder: pass executable_dir()),
// or the reason it cannot be found; the runtime lives below it in
// resources/python. Progress lines go to `out`, failures and warnings to
// `err` (the program passes std::cout and std::cerr).

#include "common/app_resources.h"
#include "common/result.h"

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

inline constexpr std::string_view STOPPED_BY_EXIT = "Stopped by the program's exit";

// Checks that the interpreter and pip exist and answer `--version` with
// exit code 0, printing "✓ Python verified: {version}" and "✓ pip verified:
// {version}". Fails with "Python executable not found at {path}", "pip
// executable not found at {path}", "Failed to get Python version", "Failed
// to execute Python", "Failed to get pip version" or "Failed to execute pip".
VoidResult verify_python_environment(const PythonEnvPaths& paths, std::ostream& out);

// Runs `pip install --quiet --no-warn-script-location --no-input -r
// {requirements.txt}` for every folder directly inside `skills_dir` that
// holds a requirements.txt, one after the other in listing order. A skill
// whose pip fails is reported on `err` and left out; the others go on. The
// result names every folder treated without failure, those without
// requirements included. Fails with "Failed to read skills dir" when the
// folder cannot be listed, or with the system's text when an entry of the
// listing cannot be read, or with "Stopped by the program's exit" when the
// exit ended a pip run (nothing about that skill is known then). When
// `failures` is given it receives, for every folder whose pip failed, the
// end of pip's error output.
Result<std::vector<std::string>> install_skill_requirements(const PythonEnvPaths& paths,
                                                            const std::filesystem::path& skills_dir,
                                                            std::ostream& out, std::ostream& err,
                                                            std::map<std::string, std::string>* failures = nullptr);

// The file in the data folder (~/.lumendesk) that holds the failed installs
// of the last complete run, for the skills page to show on the skill's card:
// {"failures": {"<skill folder>": "<pip's error output>"}}. Every complete
// scan of the skills folder replaces it in one step.
std::filesystem::path requirement_failures_file(const std::filesystem::path& data_root);

// Verifies the runtime and installs the requirements of the skills in
// ~/.lumendesk/skills (never inactive-skills); answers the interpreter's
// path. A failed install is only reported. Fails with "Failed to get
// resource directory: {reason}", "Python environment verification failed:
// {message}" or "Unable to determine home directory".
Result<std::string> setup_python_environment(const Result<std::filesystem::path>& resource_directory,
                                             std::ostream& out, std::ostream& err);

// The start-up task: runs setup_python_environment and reports the outcome
// on the console; the start never depends on it. When `before_work` is given
// it is called after the task's first line and before anything else, and
// may hold the task back (the program lets the window's first page load
// first).
void init_python_environment_task(const Result<std::filesystem::path>& resource_directory, std::ostream& out,
                                  std::ostream& err, const std::function<void()>& before_work = {});
// The same for the running program (executable_dir(), std::cout and
// std::cerr): what the setup sequence starts on a worker and never awaits.
void init_python_environment_task(const std::function<void()>& before_work = {});

// The interpreter's path below the resource directory, whether or not it is
// there. Fails with "Failed to get resource directory: {reason}".
Result<std::string> get_python_path(const Result<std::filesystem::path>& resource_directory);

// The PYTHONHOME pip runs with: the base prefix of the virtual environment
// (the parent of the `home` folder its pyvenv.cfg names), since pointing it
// at the environment itself leaves the interpreter without its standard
// library; the runtime folder itself when it is no virtual environment.
std::filesystem::path python_home(const PythonEnvPaths& paths);

} // namespace lumendesk
