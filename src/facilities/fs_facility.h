#pragma once

#include "common/unique_fd.h"
#include "facilities/facility.h"
#include "facilities/picked_files.h"
#include "facilities/resource_table.h"
#include "facilities/work_queue.h"

#include <functional>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace lumendesk {

// The file-system facility. Every path argument must be absolute and is
// checked against the fs scope (after resolving ".." and its symlinks); a
// path outside answers "forbidden path: <path>", a path inside that cannot
// be resolved the system's reason. Each operation then reaches the entry
// through descriptors opened below the scope's folder without following a
// link, so a link swapped in after the check cannot redirect it. Commands:
//   exists {path}                                  → boolean
//   stat / lstat {path}, fstat {rid}               → {isFile, isDirectory, isSymlink, size, mtime}
//                                                    (mtime: milliseconds since 1970, or null)
//   read_dir {path}                                → [{name, isDirectory, isFile, isSymlink}] by name
//   read_text_file {path}                          → text (invalid UTF-8 becomes U+FFFD)
//   read_file {path}                               → Base64 text of the bytes
//   write_text_file {path, contents, append?, create?, mode?}  → null
//   write_file {path, data: Base64, append?, create?, mode?}   → null
//                                                    (a whole write replaces the file in one step;
//                                                    mode: the permission bits of a new file)
//   mkdir {path, recursive?, mode?}                → null
//   remove {path, recursive?}                      → null
//   copy_file {fromPath, toPath}, rename {oldPath, newPath} → null
//   copy_picked_file {name, size, lastModified, toPath, mode?} → null
//                                                    (copies a file the user picked in the file
//                                                    chooser, found by its File's name, size and
//                                                    lastModified; written like write_file. A file
//                                                    not picked, or no longer as it was, answers
//                                                    "not a picked file: {name}" or "the picked file
//                                                    has changed: {name}")
//   truncate {path, len?}, ftruncate {rid, len?}   → null
//   open {path, options?: {read, write, append, truncate, create, createNew}} → rid
//   create {path}                                  → rid (write, create, truncate)
//   read {rid, len}                                → Base64 of up to len bytes ("" at the end)
//   write {rid, data: Base64}                      → bytes written
//   seek {rid, offset, whence?: "start"|"current"|"end"} → the new offset
// A handle is released with resources|close {rid}.
class FsFacility final : public Facility {
public:
    // `chosen`: the paths the user chose in the program's dialogs, admitted
    // each alone beside the scope of a call.
    FsFacility(WorkQueue& workers, ResourceTable& resources, const PickedFiles& picked = PickedFiles::shared(),
               const ChosenPaths* chosen = nullptr);

    void call(FacilityCall call, Reply reply) override;

    // How a whole-file write treats the file: appended to or replaced, made
    // when missing, and with which mode when it is made (less the umask).
    struct WriteOptions {
        bool append = false;
        bool create = true;
        std::optional<mode_t> mode;
        // When set, asked before the bytes land (an append) or before the
        // new file takes the target's place (a whole write): false means the
        // caller gave the write up, which then leaves the file as it was and
        // fails with "Failed to write {path}: Operation canceled".
        std::function<bool()> still_wanted;
    };

    // The whole-file read and write of the commands above, scope check
    // included: every way file contents travel goes through these two.
    // Errors are the commands' texts ("forbidden path: {path}", "Failed to
    // read {path}: {reason}", "Failed to write {path}: {reason}").
    static Result<std::string> read_file(const ScopeSet& scope, std::string_view path);
    static VoidResult write_file(const ScopeSet& scope, std::string_view path, std::string_view bytes,
                                 const WriteOptions& options);
    // The file of a whole read, opened with the same checks and texts as
    // read_file, for a caller that streams it; `size` is its length.
    static Result<UniqueFd> open_file(const ScopeSet& scope, std::string_view path, std::uint64_t& size);

    // Copies the pick the page names to `to_path` (scope-checked like
    // write_file), whole or not at all.
    static VoidResult copy_picked_file(const PickedFiles& picked, const ScopeSet& scope, std::string_view name,
                                       std::uint64_t size, std::int64_t mtime_ms, std::string_view to_path,
                                       const WriteOptions& options);

    static constexpr std::uint64_t MAX_WHOLE_FILE = 512ull << 20;
    static constexpr std::int64_t MAX_READ_CHUNK = 16 << 20;

private:
    Result<OrderedJson> run(const FacilityCall& call);

    WorkQueue& m_workers;
    ResourceTable& m_resources;
    const PickedFiles& m_picked;
    const ChosenPaths* m_chosen;
};

} // namespace lumendesk
