#pragma once

#include "common/result.h"

#include <filesystem>

namespace lumendesk {

// Opens a folder or a file in the desktop's default handler for it (a
// file:// address through GIO, never a shell), waiting for the launch. The
// error holds GIO's reason alone. Main thread only.
VoidResult open_path_with_system(const std::filesystem::path& path);

} // namespace lumendesk
