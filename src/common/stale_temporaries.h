#pragma once

// The temporary files that our own writes leave behind when the program is
// killed in the middle of one, and their removal at the next start.

#include <ctime>
#include <filesystem>
#include <string_view>

namespace lumendesk {

// True for a name that only our writes give a temporary file, together
// with the process that made it: ".lumendesk-copy-<pid>-<n>.tmp" (the
// migration's copy), ".<name>.lumendesk-<pid>-<n>.tmp" and
// ".lumendesk-<pid>-<n>.tmp" (a whole-file replace). `pid` gets the id.
bool is_process_temporary(std::string_view name, long& pid);

// Removes, in the data folder and every folder below it (no link followed,
// no other file system entered):
//  - the names above whose process no longer runs;
//  - ".<name>.lumendesk-page-<token>.tmp" (a file the page writes in
//    pieces before it takes the target's place);
//  - "skills-registry.json.tmp" in the data folder itself, and any
//    "<name>.tmp" that sits beside a file "<name>" (the one-step writes of
//    the registry, the settings and the page's files),
// each only when it is a regular file last changed before `started` (so a
// write of the running program is never touched). Answers how many were
// removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& data_folder, std::time_t started);

} // namespace lumendesk
