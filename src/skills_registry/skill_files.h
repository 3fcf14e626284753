#pragma once

#include "common/json_text.h"
#include "common/result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace lumendesk {

// The whole file as UTF-8 text. The error holds only the reason (the
// system's text, or "file is not valid UTF-8"); callers put the path and
// their own wording around it.
Result<std::string> read_utf8_file(const std::filesystem::path& file);

// The whole file as one JSON value (objects sorted by key, a repeated key
// keeps its last value, nothing but white space after the value). Fails with
// "Failed to read {path}: {reason}" or "Failed to parse {path}: {message at
// line L column C}".
Result<Json> read_json_file(const std::filesystem::path& file);

// True when an entry of any kind is at the path, links followed (a dangling
// link is nothing).
bool exists_following_links(const std::filesystem::path& path);

// Copies the source folder into the destination (created with its parents;
// an existing one is merged into). Entries are taken in listing order; a
// real folder is copied recursively, anything else (files and links of
// either kind) with a plain file copy that reads through links and replaces
// an existing file. Links are never descended into, and nothing inside the
// destination is reached through one: the copy works on descriptors of the
// destination's folders, and a link met there fails the copy. The first failure ends
// the copy and is returned; what was copied stays. Empty on success.
std::error_code copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

// The same copy for a folder from outside, where a link may point anywhere
// on the machine: links of either kind are neither followed nor copied but
// handed to `skipped_link` (their path below `source`).
using SkippedLinkHandler = std::function<void(const std::filesystem::path& link)>;
std::error_code copy_dir_recursive_without_links(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination,
                                                 const SkippedLinkHandler& skipped_link);

} // namespace lumendesk
