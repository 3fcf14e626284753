#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>

namespace lumendesk {

// The whole content of a file; the error is the system's reason alone.
Result<std::string> read_whole_file(const std::filesystem::path& file);

} // namespace lumendesk
