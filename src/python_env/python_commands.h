#pragma once

// The Python commands of the page, as the command dispatch calls them. Both
// take the application's resource directory (executable_dir() in the
// program) and answer a JSON string or the failure text unchanged.

#include "common/json_text.h"
#include "common/result.h"

#include <filesystem>

namespace lumendesk {

// Inline on the main thread: the interpreter's path; touches no file.
Result<OrderedJson> get_python_path_command(const Result<std::filesystem::path>& resource_directory);

// A task on a worker: verifies the runtime, installs the active skills'
// requirements (console lines on standard output and error) and answers the
// interpreter's path. Waits while another run is under way.
Result<OrderedJson> setup_python_environment_command(const Result<std::filesystem::path>& resource_directory);

} // namespace lumendesk
