#pragma once

// Reaching files below a folder held open, so that a symbolic link swapped
// in between a check and the operation can never redirect it. Every
// function answers a descriptor (or 0) on success and -errno on failure.
//
// The relative paths given here are made of plain components only: no
// leading "/", no "." or "..", no empty component. A symbolic link anywhere
// on the way fails with ELOOP; the caller, which has judged where its links
// lead, resolves again and retries.

#include "common/unique_fd.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace lumendesk::beneath {

// Opens `relative` below the folder `root`: with openat2 and
// RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS, or, where
// the kernel has no openat2, by a walk that opens each folder with
// O_NOFOLLOW and checks it with fstat. O_NOFOLLOW and O_CLOEXEC are always
// added. An empty `relative` opens `root` itself again (with O_PATH it
// needs no permission).
int open(int root, std::string_view relative, int flags, mode_t mode = 0);

// Opens a folder by an absolute path that holds no symbolic link, such as
// a path that was resolved before (ELOOP when a link is there now).
int open_real_folder(const std::filesystem::path& real);

// The folder that holds the last component of `relative`, opened with
// O_PATH below `root`, and that component. `relative` must not be empty.
struct Parent {
    UniqueFd folder;
    std::string name;
};
int open_parent(int root, std::string_view relative, Parent& out);

// Creates the folders of `relative` below `root` that are missing (each
// with `mode`, less the umask), like mkdir -p, and answers the last one
// opened with O_PATH. An existing non-folder on the way fails with ENOTDIR.
int make_folders(int root, std::string_view relative, mode_t mode);

// Removes the entry `name` of `folder` and, for a folder, everything in it;
// links are removed, never followed.
int remove_tree(int folder, const std::string& name);

// Replaces (or creates) `name` in `folder` with the given bytes (or the
// rest of the open file `source`), in one step: the bytes go to an unnamed file in that folder
// (O_TMPFILE) which is then given its name and renamed over the old file,
// so a crash leaves the old file or the new one and, in all but a window
// of two system calls, no temporary name. Where the file system has no
// O_TMPFILE, a named temporary file of ours (process_temporary_name) is used. The new
// file gets exactly `mode`.
// `before_rename`, when given, is asked once the bytes are written and
// flushed, just before the new file takes the target's place: an errno
// drops the new file and leaves the old one as it was.
int replace_with_bytes(int folder, const std::string& name, mode_t mode, std::string_view bytes,
                       const std::function<int()>& before_rename = {});
int replace_with_copy(int folder, const std::string& name, mode_t mode, int source);
// The same with the new file's contents written by `fill` (given its
// descriptor; 0 or an errno): an errno leaves the old file as it was.
int replace_with(int folder, const std::string& name, mode_t mode, const std::function<int(int)>& fill);

// Copies what is left of `from` into `to` (copy_file_range, or read and
// write where that is refused).
int copy_contents(int from, int to);

// Testing only: walk component by component even where openat2 exists.
void force_component_walk(bool on);

} // namespace lumendesk::beneath
