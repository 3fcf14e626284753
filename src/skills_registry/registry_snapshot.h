#pragma once

#include "skills_registry/registry_store.h"
#include "skills_registry/skill_paths.h"

#include <optional>
#include <string>

namespace lumendesk {

// The registry as an operation found it, to put back when the operation has
// to be undone after the registry was rewritten.
struct RegistrySnapshot {
    SkillRegistry registry;
    std::string file_bytes; // the file exactly as read, so putting it back keeps every byte
};

// None when the registry file cannot be read or does not load: such a file
// is never written back.
std::optional<RegistrySnapshot> take_registry_snapshot(const SkillPaths& paths);

// Writes the snapshot's bytes over the registry file in one step. Best
// effort: an undo has no one to report its own failure to.
void restore_registry_snapshot(const SkillPaths& paths, const RegistrySnapshot& snapshot);

} // namespace lumendesk
