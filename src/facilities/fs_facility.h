#pragma once

#include "facilities/facility.h"
#include "facilities/resource_table.h"
#include "facilities/work_queue.h"

namespace lumendesk {

// The file-system facility. Every path argument must be absolute and is
// checked against the fs scope (after resolving ".." and the symlinks of its
// existing part); a path outside answers "forbidden path: <path>". Commands:
//   exists {path}                                  → boolean
//   stat / lstat {path}, fstat {rid}               → {isFile, isDirectory, isSymlink, size, mtime}
//                                                    (mtime: milliseconds since 1970, or null)
//   read_dir {path}                                → [{name, isDirectory, isFile, isSymlink}] by name
//   read_text_file {path}                          → text (invalid UTF-8 becomes U+FFFD)
//   read_file {path}                               → Base64 text of the bytes
//   write_text_file {path, contents, append?, create?}  → null
//   write_file {path, data: Base64, append?, create?}   → null
//                                                    (a whole write replaces the file in one step)
//   mkdir {path, recursive?}                       → null
//   remove {path, recursive?}                      → null
//   copy_file {fromPath, toPath}, rename {oldPath, newPath} → null
//   truncate {path, len?}, ftruncate {rid, len?}   → null
//   open {path, options?: {read, write, append, truncate, create, createNew}} → rid
//   create {path}                                  → rid (write, create, truncate)
//   read {rid, len}                                → Base64 of up to len bytes ("" at the end)
//   write {rid, data: Base64}                      → bytes written
//   seek {rid, offset, whence?: "start"|"current"|"end"} → the new offset
// A handle is released with resources|close {rid}.
class FsFacility final : public Facility {
public:
    FsFacility(WorkQueue& workers, ResourceTable& resources);

    void call(FacilityCall call, Reply reply) override;

    static constexpr std::uint64_t MAX_WHOLE_FILE = 512ull << 20;
    static constexpr std::int64_t MAX_READ_CHUNK = 16 << 20;

private:
    Result<OrderedJson> run(const FacilityCall& call);

    WorkQueue& m_workers;
    ResourceTable& m_resources;
};

} // namespace lumendesk
