#include "skills_registry/skill_listing.h"

#include "common/text_case.h"
#include "skills_registry/builtin_normalization.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/private_config_evaluation.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skills_lock.h"
#include "skills_registry/skills_manifest.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace lumendesk {

namespace {

int status_rank(std::string_view status)
{
    if (status == "active")
        return 0;
    if (status == "inactive")
        return 1;
    if (status == "broken")
        return 2;
    if (status == "missing")
        return 3;
    return 4;
}

// UTF-8 compared byte by byte orders by code points.
struct SortKey {
    bool unpinned;
    int rank;
    std::string name;

    bool operator<(const SortKey& other) const
    {
        return std::tie(unpinned, rank, name) < std::tie(other.unpinned, other.rank, other.name);
    }
};

SortKey sort_key(const SkillRegistryEntry& entry)
{
    return { !entry.is_pinned, status_rank(entry.status), unicode_lower(entry.name) };
}

} // namespace

bool compare_installed_skills(const SkillRegistryEntry& first, const SkillRegistryEntry& second)
{
    return sort_key(first) < sort_key(second);
}

namespace {

Result<std::vector<SkillRegistryEntry>> listed_entries(std::vector<SkillRegistryEntry>& entries)
{
    auto home = require_home_dir();
    if (!home)
        return home.error();
    for (auto& entry : entries) {
        if (auto evaluated = registry_private_config_state(entry, *home); !evaluated)
            return evaluated.error();
    }
    // Each name is lower-cased once, not once per comparison.
    std::vector<std::pair<SortKey, size_t>> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order.emplace_back(sort_key(entries[i]), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SkillRegistryEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& [key, index] : order)
        sorted.push_back(std::move(entries[index]));
    return sorted;
}

} // namespace

Result<std::vector<SkillRegistryEntry>> list_registry_skills(const SkillPaths& paths)
{
    auto registry = load_registry(paths);
    if (!registry)
        return registry.error();
    return listed_entries(registry->skills);
}

Result<std::vector<SkillRegistryEntry>> list_skills_normalized(const SkillsAppContext& app, const SkillPaths& paths)
{
    auto manifest = load_skills_manifest(find_skills_manifest(app.resource_dir));
    if (!manifest)
        return manifest.error();
    // One read of the registry serves the normalising and the listing.
    auto registry = load_registry(paths);
    if (!registry)
        return registry.error();
    if (auto normalized = normalize_builtin_entries(paths, *manifest, *registry); !normalized)
        return normalized.error();
    return listed_entries(registry->skills);
}

Result<std::vector<SkillRegistryEntry>> list_installed_skills(const SkillsAppContext& app)
{
    auto lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    return list_skills_normalized(app, *paths);
}

} // namespace lumendesk
