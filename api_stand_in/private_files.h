#pragma once

#include "common/json_text.h"
#include "common/result.h"

#include <filesystem>
#include <optional>

#include <sys/types.h>

namespace lumendesk::api {

// Creates the folder (and its parents) and makes it private to the user (0700).
VoidResult ensure_private_folder(const std::filesystem::path& folder);

// Reads a JSON file. None when it does not exist; an error naming the path
// when it cannot be read or parsed.
Result<std::optional<Json>> read_json_file(const std::filesystem::path& file);

// Writes the value as pretty JSON through a temporary file and a rename, with
// mode 0600, creating the folder (0700) when missing.
VoidResult write_private_json(const std::filesystem::path& file, const Json& value);

// Writes pretty JSON through a temporary file and a rename with the given
// mode, creating missing folders without changing existing ones.
VoidResult write_json_file(const std::filesystem::path& file, const Json& value, mode_t mode);

// Reads a state file of this server. A missing file gives an empty object;
// one that cannot be read or parsed is moved aside (reported on standard
// error) and gives an empty object too, so a broken file never keeps the
// server from starting and is not lost.
Result<Json> read_state_file(const std::filesystem::path& file);

// Moves an unreadable file aside ("<name>.broken-<UTC time>") so that a
// rewrite does not destroy what the user may still want to recover.
Result<std::filesystem::path> keep_broken_file(const std::filesystem::path& file);

} // namespace lumendesk::api
