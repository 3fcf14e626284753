/*
 * Builds the inputs that registry tests start from: the text of a SKILL.md, a filled-in registry
 * entry and a registry saved to disk. Entries made here are collected by the caller and handed
 * over together, since a save writes one whole registry.
 */
#pragma once

#include "skills_registry/registry_store.h"
#include "skills_registry/skill_paths.h"

#include "support/temp_home.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumendesk::testing {

// The extra text lands before the closing marker, so it must consist of whole lines ending in a
// newline; otherwise the marker would join the last of them.
inline std::string skill_md(const std::string& name, const std::string& extra = "")
{
    return "---\nname: " + name + "\ndescription: About " + name + "\n" + extra + "---\n# " + name + "\n";
}

// A registered skill as an earlier run would have left it.
inline SkillRegistryEntry registry_entry(const std::string& code, const std::string& status, const std::string& install_path,
                                         const std::string& source_type = "external_imported")
{
    SkillRegistryEntry entry;
    entry.id = code;
    entry.code = code;
    entry.name = code;
    entry.version = "1.0.0";
    entry.status = status;
    entry.source_type = source_type;
    entry.install_path = install_path;
    entry.created_at = entry.installed_at = entry.updated_at = "2020-01-01T00:00:00+00:00";
    entry.last_validated_at = "2020-01-01T00:00:00+00:00";
    // A recognisable verdict, so a test can tell an entry that was kept from one that was
    // validated again.
    entry.validation = { 42, "earlier", "kept from before" };
    entry.metadata_raw = Json::object();
    return entry;
}

inline void save_entries(const SkillPaths& paths, std::vector<SkillRegistryEntry> entries)
{
    std::filesystem::create_directories(paths.root);
    SkillRegistry registry;
    registry.updated_at = "2020-01-01T00:00:00+00:00";
    registry.skills = std::move(entries);
    auto saved = save_registry(paths, registry);
    // A failed setup throws, which ends the calling test at once instead of letting it run on
    // without its registry.
    if (!saved)
        throw std::runtime_error(saved.error().message());
}

} // namespace lumendesk::testing
