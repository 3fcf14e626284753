#pragma once

// The temporary files that our own writes leave behind when the program is
// killed in the middle of one, and their removal at the next start.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumendesk {

// The name a write of this process gives the temporary file of `name`
// beside it: ".<name>.lumendesk-<pid>-<n>.tmp", or ".lumendesk-<pid>-<n>.tmp"
// when that would be too long for a name. Hidden, marked as ours and
// carrying the writer's id, so the start-up clean-up can tell it from any
// file a user or a skill keeps, and a leftover of a live writer from one of
// a process that is gone. Unique within the process (a counter); the id is
// asked each time, so a forked child never writes under its parent's.
std::string process_temporary_name(std::string_view name);

// True for a name that only our writes give a temporary file, together
// with the process that made it: the names above and
// ".lumendesk-copy-<pid>-<n>.tmp" (the migration's copy). `pid` gets the id.
bool is_process_temporary(std::string_view name, long& pid);

// Removes, in the data folder and every folder below it (no link followed,
// no other file system entered), only names of ours:
//  - the names above whose process no longer runs;
//  - ".<name>.lumendesk-page-<token>.tmp" (a file the page writes in
//    pieces before it takes the target's place; only a page of a running
//    program writes one, and the program runs once at a time);
//  - "skills-registry.json.tmp" in the data folder itself (the registry's
//    own temporary file, whose name is fixed),
// each only when it is a regular file last changed before `started` (so a
// write of the running program is never touched). Nothing else is touched,
// whatever its name: a "notes.txt.tmp" beside "notes.txt" is someone's file.
// Answers how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& data_folder, std::time_t started);

} // namespace lumendesk
