/*
 * Wraps the two Python environment calls as commands: a path text becomes a JSON string and an
 * error passes through unchanged. The setup's console lines go to the process's own streams.
 */
#include "python_env/python_commands.h"

#include "python_env/python_environment.h"

#include <iostream>

namespace lumendesk {

namespace {

Result<OrderedJson> as_json_text(Result<std::string> text)
{
    if (!text)
        return text.error();
    return OrderedJson(std::move(text.value()));
}

} // namespace

Result<OrderedJson> get_python_path_command(const Result<std::filesystem::path>& resource_directory)
{
    return as_json_text(get_python_path(resource_directory));
}

Result<OrderedJson> setup_python_environment_command(const Result<std::filesystem::path>& resource_directory)
{
    return as_json_text(setup_python_environment(resource_directory, std::cout, std::cerr));
}

} // namespace lumendesk
