#pragma once

#include "common/result.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <sys/types.h>

namespace lumendesk {

// Writes the bytes to `temporary` (created or truncated with `mode`),
// flushes them to disk and renames the file over `target` in one step, so a
// reader sees the old file or the new one, never half of one. On failure the
// target is untouched; the temporary file may remain. Errors read
// "Failed to write {path}: {reason}" / "Failed to rename {from} to {to}: {reason}".
VoidResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                             const std::filesystem::path& temporary, mode_t mode = 0644);
// Same, with the temporary file beside the target named as our own
// (process_temporary_name), which a failure removes again.
VoidResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0644);
// Same again, answering only the system's error of the failed step (empty on
// success), for callers that word the message themselves. The file gets
// exactly `mode`, whatever the umask.
std::error_code replace_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0644);

} // namespace lumendesk
