#pragma once

#include <mutex>

namespace lumendesk {

// One process-wide lock around every whole skills operation (each skills
// command body and the start-up runtime check). The asynchronous install and
// the inline commands share the registry file and its temporary file; without
// the lock one change could be lost or a mixed file published. Recursive, so
// an operation that calls another (a command that first makes sure the
// runtime is ready) does not deadlock.
using SkillsLock = std::unique_lock<std::recursive_mutex>;
SkillsLock lock_skills();

} // namespace lumendesk
