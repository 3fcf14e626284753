/*
 * Finds the manifest of built-in skills, parses it and reduces it to a map of the enabled ones.
 * The path from find_skills_manifest goes to load_skills_manifest, which hands the parsed list to
 * enabled_manifest_skills. Finding no manifest leads to an empty map, but one that was found and
 * cannot be read or parsed is an error.
 */
#include "skills_registry/skills_manifest.h"

#include "common/app_resources.h"
#include "common/paths.h"
#include "skills_registry/skill_files.h"

#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr const char* MANIFEST_FILE = "skills-manifest.json";

} // namespace

std::vector<fs::path> manifest_candidate_paths(const std::optional<fs::path>& resource_dir)
{
    if (!resource_dir)
        return {};
    return { *resource_dir / MANIFEST_FILE };
}

std::optional<fs::path> find_skills_manifest(const std::optional<fs::path>& resource_dir)
{
    std::vector<fs::path> candidates = manifest_candidate_paths(resource_dir);
#ifdef LUMENDESK_DEV_FALLBACKS
    // Run from the source tree before the resources were copied beside the
    // program. Never part of the shipped program.
    std::error_code ec;
    // A working folder that cannot be determined sets ec, and the source tree is then not
    // searched.
    fs::path working = fs::current_path(ec);
    if (!ec)
        candidates.push_back(working / "resources" / MANIFEST_FILE);
#endif
    for (const auto& candidate : candidates) {
        if (exists_following_links(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> find_skills_manifest()
{
    return find_skills_manifest(app_resource_dir());
}

Result<EnabledManifestSkills> load_skills_manifest(const std::optional<fs::path>& path)
{
    if (!path)
        return EnabledManifestSkills {};
    // A file that disappears after it was found ends here as a read error, not as an empty map.
    auto text = read_utf8_file(*path);
    if (!text)
        return Error("Failed to read manifest " + path_text(*path) + ": " + text.error().message());
    auto manifest = strict_json::parse<SkillsManifest>(*text);
    if (!manifest)
        return Error("Failed to parse manifest " + path_text(*path) + ": " + manifest.error().message());
    return enabled_manifest_skills(std::move(manifest->skills));
}

EnabledManifestSkills enabled_manifest_skills(std::vector<ManifestSkill> skills)
{
    EnabledManifestSkills enabled;
    for (auto& skill : skills) {
        if (!skill.enabled)
            continue;
        // Copied, not moved out of the skill, so that the stored value keeps its id beside the
        // key.
        std::string id = skill.id;
        // Overwriting makes the last enabled entry win: x enabled as A, x enabled as B, then x
        // disabled leaves B.
        enabled.insert_or_assign(std::move(id), std::move(skill));
    }
    return enabled;
}

} // namespace lumendesk
