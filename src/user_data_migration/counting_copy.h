#pragma once

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace lumendesk {

// Files (anything that is not a folder after following links) and the sum
// of their sizes in bytes.
struct PathCounts {
    std::uint64_t file_count = 0;
    std::uint64_t total_size = 0;

    bool operator==(const PathCounts&) const = default;
};

enum class CopyMode {
    Keeping,   // a file already at the target stays as it is
    Replacing, // a file already at the target is replaced by the copy
};

// Copies a file or a folder tree to `target` (the path the copy gets, not a
// folder to put it in), following links, and counts what the target holds
// afterwards. No value inside the result: the source does not exist.
// Every file arrives under a temporary name and is renamed into place, so no
// half-written file is left under its real name. A folder link that leads
// back into the tree being walked is not followed again.
Result<std::optional<PathCounts>> copy_path_counting(const std::filesystem::path& source,
                                                     const std::filesystem::path& target, CopyMode mode);

// Counts a file (one file, its size) or a folder tree, following links.
Result<PathCounts> stat_path_counts(const std::filesystem::path& path);

// Adds every file of the folder tree to the running counts.
VoidResult count_dir_contents(const std::filesystem::path& folder, PathCounts& counts);

// True when the path's file information can be read, following links.
bool path_exists_following_links(const std::filesystem::path& path);

} // namespace lumendesk
