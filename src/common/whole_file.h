#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>

namespace lumendesk {

// The whole content of a file, its bytes as they are; the error is the
// system's reason alone, so callers put the path and their own wording
// around it. A FIFO in the file's place reads as whatever is in it now
// instead of waiting for a writer.
Result<std::string> read_whole_file(const std::filesystem::path& file);

} // namespace lumendesk
