/*
 * Brings registry entries of built-in skills in line with the manifest and each skill's SKILL.md.
 * One changed flag is handed down through the field updates, and the registry is stamped, saved
 * and logged only when it ends up true. Values from the front matter go before those of the
 * manifest.
 */
#include "skills_registry/builtin_normalization.h"

#include "common/clock.h"
#include "skills_registry/frontmatter.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/registry_sync.h"

#include <utility>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// Replaces the value only when it differs, noting the change.
template <typename T>
void update(T& field, T target, bool& changed)
{
    // The flag is only ever raised, never reset, so one flag can collect the outcome of many
    // updates.
    if (field == target)
        return;
    field = std::move(target);
    changed = true;
}

// Where the entry's recorded status says its folder is; the real place does
// not matter here.
fs::path recorded_folder(const SkillPaths& paths, const SkillRegistryEntry& entry)
{
    // Only the exact text "inactive" selects the inactive folder; any other status means the
    // active one.
    if (entry.status == "inactive")
        return paths.inactive_skills_dir / entry.code;
    return paths.skills_dir / entry.code;
}

void normalize_entry(SkillRegistryEntry& entry, const ManifestSkill& skill, const SkillFrontmatter& front, bool& changed)
{
    // Stands in for missing manifest metadata, so the fallbacks below need no null check. It must
    // outlive the reference bound to it.
    const ManifestSkillMetadata empty_metadata;
    const ManifestSkillMetadata& metadata = skill.metadata ? *skill.metadata : empty_metadata;

    update(entry.is_base_skill, skill.is_base_skill, changed);
    update(entry.is_pinned, is_pinned_skill_code(entry.code), changed);
    update(entry.tags, skill_tags("builtin", skill.is_base_skill), changed);
    // First present value wins: front matter, then manifest, then the code itself. With neither
    // name given, an entry with code "notes" is named "notes".
    update(entry.name, front.name ? *front.name : metadata.name ? *metadata.name : entry.code, changed);
    update(entry.description, front.description ? *front.description : metadata.description.value_or(""), changed);
    // Unlike name and description, the version has no manifest fallback; without one in the front
    // matter the recorded version stays.
    if (front.version)
        update(entry.version, *front.version, changed);
    update(entry.category, front.category ? front.category : metadata.category, changed);
    // The front matter's map holds only strings, so nlohmann's == is the
    // in-depth comparison wanted (its 1 == 1.0 never comes into play).
    if (!front.metadata.is_null() && !front.metadata.empty())
        update(entry.metadata_raw, front.metadata, changed);
}

} // namespace

bool normalize_builtin_entry(const SkillPaths& paths, const ManifestSkill& skill, SkillRegistryEntry& entry)
{
    bool changed = false;
    // When no front matter can be had, an empty one is used, so the manifest's values and the
    // fallbacks apply instead of an error.
    SkillFrontmatter front = parse_skill_frontmatter(recorded_folder(paths, entry)).value_or(SkillFrontmatter {});
    normalize_entry(entry, skill, front, changed);
    return changed;
}

VoidResult normalize_builtin_entries(const SkillPaths& paths, const EnabledManifestSkills& manifest)
{
    auto registry = load_registry(paths);
    if (!registry)
        return registry.error();
    return normalize_builtin_entries(paths, manifest, *registry);
}

VoidResult normalize_builtin_entries(const SkillPaths& paths, const EnabledManifestSkills& manifest, SkillRegistry& registry)
{
    bool changed = false;
    if (!manifest.empty()) {
        for (auto& entry : registry.skills) {
            auto skill = manifest.find(entry.code);
            // The entry is normalized even when an earlier one has already set the flag; entries
            // not in the manifest are left untouched.
            if (skill != manifest.end() && normalize_builtin_entry(paths, skill->second, entry))
                changed = true;
        }
    }
    if (!changed)
        return {};
    // Stamped only after a real change; stamping earlier would make every run differ from the
    // saved file.
    registry.updated_at = rfc3339_utc(now());
    if (auto saved = save_registry(paths, registry); !saved)
        return saved;
    // Logged after the save, so the log never reports a normalization that was not stored. It is
    // given all entries, not just the changed ones.
    return append_transaction_log(paths, transaction_type::NORMALIZE_BUILTIN_REGISTRY, TRANSACTION_COMPLETED,
                                  registry.skills);
}

} // namespace lumendesk
