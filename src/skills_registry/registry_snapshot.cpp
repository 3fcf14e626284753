#include "skills_registry/registry_snapshot.h"

#include "common/atomic_file.h"
#include "common/whole_file.h"
#include "skills_registry/skill_files.h"

namespace lumendesk {

std::optional<RegistrySnapshot> take_registry_snapshot(const SkillPaths& paths)
{
    auto bytes = read_whole_file(paths.registry_file);
    if (!bytes)
        return std::nullopt;
    auto registry = load_registry(paths);
    if (!registry)
        return std::nullopt;
    return RegistrySnapshot { std::move(*registry), std::move(*bytes) };
}

void restore_registry_snapshot(const SkillPaths& paths, const RegistrySnapshot& snapshot)
{
    // A temporary file of its own: a save may be writing the registry's.
    (void)write_file_atomic(paths.registry_file, snapshot.file_bytes);
}

} // namespace lumendesk
