/*
 * Builds a fresh registry in memory by merging the scanned folders, their SKILL.md front matter,
 * the manifest and the previous registry. The sync function fills a cursor, then calls
 * next_skill_record until no folder is left; a call takes one unseen code and fills its entry,
 * with an order of preference among the sources that differs by field. The codes seen on the way
 * then tell which previous entries have lost their folder. The cursor holds pointers and a span,
 * so the previous registry and the scan must outlive it.
 */
#include "skills_registry/registry_sync.h"

#include "common/clock.h"
#include "skills_registry/frontmatter.h"

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DEFAULT_VERSION = "1.0.0";
constexpr std::string_view DEFAULT_SOURCE_TYPE = "external_imported";
constexpr std::string_view BUILTIN_SOURCE_TYPE = "builtin";

const ManifestSkillMetadata* manifest_metadata(const ManifestSkill* skill)
{
    return skill && skill->metadata ? &*skill->metadata : nullptr;
}

} // namespace

std::vector<std::string> skill_tags(std::string_view source_type, bool is_base_skill)
{
    std::vector<std::string> tags;
    if (is_base_skill)
        tags.emplace_back("基础");
    if (source_type == "self_created" || source_type == "external_imported")
        tags.emplace_back("自建");
    return tags;
}

bool is_pinned_skill_code(std::string_view code)
{
    return code == "skill-creator" || code == "skill-validator";
}

std::optional<SkillRegistryEntry> next_skill_record(SkillRecordCursor& cursor)
{
    ScannedSkillDir* folder = nullptr;
    while (cursor.next < cursor.skill_dirs.size()) {
        // Moves on past duplicates too, so a folder is looked at once; insert reports false for a
        // code already taken, which lets the first folder in scan order win.
        ScannedSkillDir& candidate = cursor.skill_dirs[cursor.next++];
        if (cursor.seen_codes.insert(candidate.code).second) {
            folder = &candidate;
            break;
        }
    }
    if (!folder)
        return std::nullopt;

    // A reference into the folder, still valid after the front matter is moved out below because
    // the code itself stays.
    const std::string& code = folder->code;
    const ManifestSkill* manifest = nullptr;
    if (cursor.manifest) {
        auto found = cursor.manifest->find(code);
        if (found != cursor.manifest->end())
            manifest = &found->second;
    }
    const ManifestSkillMetadata* metadata = manifest_metadata(manifest);
    const SkillRegistryEntry* previous = nullptr;
    if (auto found = cursor.previous_by_code.find(code); found != cursor.previous_by_code.end())
        previous = found->second;
    // A folder whose SKILL.md could not be read is built from the other sources.
    SkillFrontmatter front = std::move(folder->frontmatter);

    SkillRegistryEntry entry;
    entry.id = code;
    entry.code = code;
    entry.name = front.name ? *front.name : previous ? previous->name : code;
    // With manifest metadata the previous description is not consulted: a skill with no
    // description in SKILL.md takes the manifest's, or an empty one.
    if (metadata)
        entry.description = front.description ? *front.description : metadata->description.value_or("");
    else
        entry.description = front.description ? *front.description : previous ? previous->description : "";
    // Here the previous entry ranks above the manifest: with no version in SKILL.md, a previous
    // 1.2.0 stays even if the manifest says 1.3.0.
    if (front.version)
        entry.version = *front.version;
    else if (previous)
        entry.version = previous->version;
    else if (metadata && metadata->version)
        entry.version = *metadata->version;
    else
        entry.version = DEFAULT_VERSION;
    // A code the scan found invalid is broken, whatever status its folder would give it.
    entry.status = cursor.invalid_codes.contains(code) ? "broken" : folder->status;
    if (previous)
        entry.source_type = previous->source_type;
    else if (manifest)
        entry.source_type = BUILTIN_SOURCE_TYPE;
    else
        entry.source_type = cursor.source_type.value_or(std::string(DEFAULT_SOURCE_TYPE));
    // Taken afresh from the manifest, so a skill that has left it loses the flag on the next
    // rebuild.
    entry.is_base_skill = manifest && manifest->is_base_skill;
    entry.is_pinned = is_pinned_skill_code(code);
    // For the category the manifest ranks above the previous entry, the reverse of the version.
    if (front.category)
        entry.category = front.category;
    else if (metadata && metadata->category)
        entry.category = metadata->category;
    else if (previous)
        entry.category = previous->category;
    entry.tags = skill_tags(entry.source_type, entry.is_base_skill);
    entry.install_path = home_relative_path(folder->path, cursor.home);
    entry.backup_path = previous ? previous->backup_path : std::nullopt;
    entry.created_at = previous ? previous->created_at : cursor.now;
    entry.installed_at = previous ? previous->installed_at : cursor.now;
    entry.updated_at = cursor.now;
    entry.last_validated_at = previous && previous->last_validated_at ? previous->last_validated_at : cursor.now;
    entry.validation = previous ? previous->validation : default_validation_summary(entry.source_type);
    entry.dependency_info = previous ? previous->dependency_info : SkillDependencyInfo {};
    // Empty metadata in SKILL.md does not erase what the previous entry recorded.
    if (!front.metadata.empty() || !previous)
        entry.metadata_raw = std::move(front.metadata);
    else
        entry.metadata_raw = previous->metadata_raw;
    return entry;
}

Result<SkillRegistry> sync_registry_with_directories(const SkillPaths& paths, const EnabledManifestSkills& manifest,
                                                     const SkillRegistry* previous,
                                                     const std::optional<std::string>& source_type_for_new)
{
    // Read once, so the registry and the entries stamped in this rebuild carry the same time.
    std::string now_text = rfc3339_utc(now());
    auto home = require_home_dir();
    if (!home)
        return home.error();

    SkillRecordCursor cursor;
    cursor.manifest = &manifest;
    cursor.source_type = source_type_for_new;
    cursor.home = *home;
    cursor.now = now_text;
    if (previous) {
        for (const auto& entry : previous->skills)
            cursor.previous_by_code[entry.code] = &entry;
    }

    auto scan = scan_skill_directories(paths);
    if (!scan)
        return scan.error();
    for (const auto& invalid : scan->invalid_dirs)
        cursor.invalid_codes.insert(invalid.code);
    // A view, not a copy: building the entries moves the front matter out of the scan result.
    cursor.skill_dirs = scan->skill_dirs;

    SkillRegistry registry;
    registry.version = 1;
    registry.updated_at = now_text;
    while (auto entry = next_skill_record(cursor))
        registry.skills.push_back(std::move(*entry));

    // Kept in the previous registry's order, so a rebuild without changes
    // writes the same file.
    if (previous) {
        for (const auto& entry : previous->skills) {
            // Skips the earlier copies of a repeated code: for previous codes a, b, a with no
            // folders left, the map points at the second a, so b, a are added. The lookup adds no
            // key, since the loop above stored each code.
            if (cursor.previous_by_code[entry.code] != &entry || cursor.seen_codes.contains(entry.code))
                continue;
            SkillRegistryEntry missing = entry;
            missing.status = "missing";
            missing.updated_at = now_text;
            registry.skills.push_back(std::move(missing));
        }
    }
    return registry;
}

} // namespace lumendesk
