/*
 * Checks how sync_registry_with_directories rebuilds the skill registry from the folders on disk,
 * the enabled manifest and an optional previous registry. The rebuild test gives each skill code
 * its own merge case, makes a single sync call and reads the entries back by code through
 * find_entry. A second test passes no previous registry and varies the caller's source type, and a
 * third checks the tag and pin rules directly. Folders have to be written before the sync call,
 * because their content decides status, name, description and version.
 */
#include "skills_registry/registry_sync.h"

#include "skills_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// Without metadata the entry carries no manifest version, description or category, so it can only
// influence the source type and the base flag.
ManifestSkill manifest_skill(const std::string& id, bool base, std::optional<ManifestSkillMetadata> metadata = std::nullopt)
{
    return { id, true, base, std::move(metadata) };
}

// The pointer leads into registry.skills, so it holds only while that registry lives unchanged. If
// a code occurs twice the first entry is returned, which is why the rebuild test counts "both"
// separately.
const SkillRegistryEntry* find_entry(const SkillRegistry& registry, const std::string& code)
{
    auto found = std::find_if(registry.skills.begin(), registry.skills.end(), [&](const auto& e) { return e.code == code; });
    return found == registry.skills.end() ? nullptr : &*found;
}

// The values only have to be present and comparable: the state must vanish from an entry whose
// folder is found and survive in one whose folder is gone.
SkillPrivateConfigState some_state()
{
    return { true, "ready", "ok", {}, {}, "form", "~/x", "2020-01-01T00:00:00+00:00" };
}

} // namespace

TEST(RegistrySync, RebuildKeepsWhatTheRegistryKnowsAndTakesTheRestFromTheFolders)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    // One code in the active and the inactive folder at once, where only the inactive copy lacks
    // front matter. The sync has to merge them into a single entry.
    write_file(paths.skills_dir / "both" / "SKILL.md", skill_md("Both"));
    write_file(paths.inactive_skills_dir / "both" / "SKILL.md", "no front matter");
    // The previous registry calls this skill inactive while its folder is among the active ones,
    // so the folder has to win.
    write_file(paths.skills_dir / "moved" / "SKILL.md", skill_md("Moved", { "version: 3", "category: c" }));
    // Two folders without a SKILL.md: one has previous entries to fall back on, the other has
    // nothing but its folder name.
    fs::create_directories(paths.skills_dir / "broken-known");
    fs::create_directories(paths.skills_dir / "broken-new");
    // The description key is there with no value, which is a different case from a key that is
    // absent: the empty text replaces "Old description".
    write_file(paths.skills_dir / "builtin" / "SKILL.md", "---\nname: Built\ndescription:\n---\n");
    write_file(paths.skills_dir / "adopted" / "SKILL.md", skill_md("Adopted"));

    EnabledManifestSkills manifest;
    manifest["builtin"] = manifest_skill("builtin", false, ManifestSkillMetadata { "9.9", "From manifest", "m-cat", "M" });
    manifest["adopted"] = manifest_skill("adopted", true);

    SkillRegistry previous;
    auto moved = registry_entry("moved", "inactive", "repo");
    moved.private_config = some_state();
    moved.backup_path = "~/b";
    moved.validation = { 70, "high", "kept" };
    moved.dependency_info.requires_confirmation = true;
    auto known = registry_entry("broken-known", "active", "self_created");
    known.name = "Known";
    known.description = "Known description";
    known.version = "4.2";
    known.category = "kc";
    known.metadata_raw = Json { { "name", "Known" } };
    auto stale = registry_entry("broken-known");
    stale.name = "Stale";
    auto builtin = registry_entry("builtin", "active", "builtin");
    builtin.description = "Old description";
    builtin.version = "0.5";
    auto gone = registry_entry("gone");
    gone.private_config = some_state();
    auto adopted = registry_entry("adopted", "active", "external_imported");
    // The order matters for the two broken-known entries: stale comes first and known last, so
    // "Stale" would show up if the first one were kept. The entry gone has no folder at all.
    previous.skills = { stale, moved, known, builtin, gone, adopted };

    auto rebuilt = sync_registry_with_directories(paths, manifest, &previous, std::nullopt);
    ASSERT_TRUE(rebuilt) << rebuilt.error().message();
    const SkillRegistry& registry = *rebuilt;
    EXPECT_EQ(registry.version, 1u);
    // Six codes have folders (both, moved, broken-known, broken-new, builtin, adopted) and gone is
    // added to them, so 6 + 1 = 7 although "both" has two folders and "broken-known" two previous
    // entries.
    ASSERT_EQ(registry.skills.size(), 7u);
    EXPECT_EQ(registry.skills.back().code, "gone") << "missing entries come after the folders";

    const auto* both = find_entry(registry, "both");
    EXPECT_EQ(std::count_if(registry.skills.begin(), registry.skills.end(), [](const auto& e) { return e.code == "both"; }), 1);
    EXPECT_EQ(both->status, "broken") << "the inactive copy failed its check";
    // The path still names the active folder even though the broken status came from the inactive
    // copy.
    EXPECT_EQ(both->install_path, "~/.lumendesk/skills/both");

    const auto* now_active = find_entry(registry, "moved");
    EXPECT_EQ(now_active->status, "active");
    EXPECT_EQ(now_active->install_path, "~/.lumendesk/skills/moved");
    // Version comes from the front matter, while source type, backup path, validation and
    // dependency info are carried over from the previous entry.
    EXPECT_EQ(now_active->version, "3");
    EXPECT_EQ(now_active->source_type, "repo");
    EXPECT_TRUE(now_active->tags.empty());
    EXPECT_EQ(now_active->backup_path, "~/b");
    EXPECT_EQ(now_active->validation.summary, "kept");
    EXPECT_TRUE(now_active->dependency_info.requires_confirmation);
    EXPECT_EQ(now_active->created_at, "2020-01-01T00:00:00+00:00");
    EXPECT_EQ(now_active->updated_at, registry.updated_at);
    EXPECT_FALSE(now_active->private_config) << "a found folder is evaluated afresh by the listing";

    const auto* broken_known = find_entry(registry, "broken-known");
    EXPECT_EQ(broken_known->status, "broken");
    EXPECT_EQ(broken_known->name, "Known") << "the later of two previous entries stands";
    EXPECT_EQ(broken_known->description, "Known description");
    EXPECT_EQ(broken_known->version, "4.2");
    EXPECT_EQ(broken_known->category, "kc");
    EXPECT_EQ(broken_known->metadata_raw, known.metadata_raw);
    // Tags are worked out again from the source type: self_created without the base flag gives
    // just this one.
    EXPECT_EQ(broken_known->tags, std::vector<std::string> { "自建" });

    // With neither front matter nor a previous entry, the code serves as the name and the other
    // fields take fixed defaults.
    const auto* broken_new = find_entry(registry, "broken-new");
    EXPECT_EQ(broken_new->name, "broken-new");
    EXPECT_EQ(broken_new->description, "");
    EXPECT_EQ(broken_new->version, "1.0.0");
    EXPECT_FALSE(broken_new->category);
    EXPECT_EQ(broken_new->metadata_raw, Json::object());
    EXPECT_EQ(broken_new->validation.summary, "Initialized from local skill directory");
    EXPECT_EQ(broken_new->last_validated_at, registry.updated_at);

    const auto* built = find_entry(registry, "builtin");
    EXPECT_EQ(built->status, "broken") << "empty description";
    EXPECT_EQ(built->description, "") << "an empty front-matter value is present and taken";
    EXPECT_EQ(built->version, "0.5") << "the previous version comes before the manifest's";
    EXPECT_EQ(built->category, "m-cat");

    // The base flag is taken from the manifest, but the source type of the previous entry stays,
    // so both tags apply.
    const auto* base = find_entry(registry, "adopted");
    EXPECT_EQ(base->source_type, "external_imported");
    EXPECT_TRUE(base->is_base_skill);
    EXPECT_EQ(base->tags, (std::vector<std::string> { "基础", "自建" }));

    const auto& missing = registry.skills.back();
    EXPECT_EQ(missing.status, "missing");
    EXPECT_EQ(missing.updated_at, registry.updated_at);
    ASSERT_TRUE(missing.private_config);
    // The states are compared as compact JSON text, which covers the whole content in one check.
    EXPECT_EQ(strict_json::to_compact(*missing.private_config), strict_json::to_compact(*gone.private_config));
    EXPECT_EQ(missing.install_path, gone.install_path);
}

TEST(RegistrySync, NewFoldersTakeTheCallersSourceType)
{
    struct Row { std::optional<std::string> source_type; std::string code; std::string expected_source; std::vector<std::string> tags; };
    // An empty source type is still a given value and is stored as it is; only nullopt falls back
    // to external_imported. The skill named in the manifest becomes builtin even when the caller
    // says "repo".
    const Row rows[] = {
        { "repo", "fresh", "repo", {} },
        { "", "fresh", "", {} },
        { std::nullopt, "fresh", "external_imported", { "自建" } },
        { "repo", "built", "builtin", {} },
    };
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    write_file(paths.skills_dir / "fresh" / "SKILL.md", skill_md("Fresh"));
    write_file(paths.skills_dir / "built" / "SKILL.md", skill_md("Built"));
    EnabledManifestSkills manifest;
    manifest["built"] = manifest_skill("built", false, ManifestSkillMetadata { "2.0", "d", std::nullopt, std::nullopt });
    // Each call gets nullptr as the previous registry, so no row builds on the entries an earlier
    // one returned.
    for (const auto& row : rows) {
        auto registry = sync_registry_with_directories(paths, manifest, nullptr, row.source_type);
        ASSERT_TRUE(registry);
        const auto* entry = find_entry(*registry, row.code);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->source_type, row.expected_source) << row.code;
        EXPECT_EQ(entry->tags, row.tags) << row.code;
    }
    auto built = sync_registry_with_directories(paths, manifest, nullptr, std::nullopt);
    EXPECT_EQ(find_entry(*built, "built")->version, "2.0") << "without a previous entry the manifest's version applies";
    EXPECT_EQ(find_entry(*built, "built")->validation.summary, "builtin skill");
}

TEST(RegistrySync, TagsAndPins)
{
    struct Row { const char* source_type; bool base; std::vector<std::string> tags; };
    // The base tag comes first, then the one shared by self_created and external_imported. The
    // comparison is case-sensitive, so "Self_created" gets no tag.
    const Row rows[] = {
        { "builtin", true, { "基础" } },
        { "self_created", false, { "自建" } },
        { "external_imported", true, { "基础", "自建" } },
        { "repo", false, {} },
        { "Self_created", false, {} },
    };
    for (const auto& row : rows)
        EXPECT_EQ(skill_tags(row.source_type, row.base), row.tags) << row.source_type;
    EXPECT_TRUE(is_pinned_skill_code("skill-creator"));
    EXPECT_TRUE(is_pinned_skill_code("skill-validator"));
    EXPECT_FALSE(is_pinned_skill_code("Skill-Validator"));
}
