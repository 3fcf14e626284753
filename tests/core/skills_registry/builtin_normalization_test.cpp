/*
 * Checks how normalize_builtin_entries rewrites a registry on disk from an enabled-skills manifest
 * and the skills' own SKILL.md files. One registry with four entries goes through the call, is
 * loaded again and is compared entry by entry, together with the transaction log. Further calls on
 * the result must leave registry and log as they are, so the later checks depend on the first call
 * having run.
 */
#include "skills_registry/builtin_normalization.h"

#include "skills_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

TEST(BuiltinNormalization, BuiltinEntriesFollowTheManifestAndTheirFrontMatterOnce)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    ASSERT_TRUE(ensure_skill_dirs(paths));
    // This front matter gives a version but no category, so the expected entry mixes both sources:
    // name and version come from here, although the manifest offers "Manifest name" and "9", while
    // the category "cat" comes from the manifest.
    write_file(paths.skills_dir / "skill-creator" / "SKILL.md", skill_md("Creator", { "version: 2.0" }));
    write_file(paths.skills_dir / "skill-validator" / "SKILL.md", skill_md("Validator"));
    write_file(paths.skills_dir / "adopted" / "SKILL.md", skill_md("Adopted", { "category: own" }));

    EnabledManifestSkills manifest;
    manifest["skill-creator"] = { "skill-creator", true, true, ManifestSkillMetadata { "9", "Manifest text", "cat", "Manifest name" } };
    // Without manifest metadata the entry is expected to lose its old category. The third value,
    // false here and true in the other two rows, goes with empty tags instead of 基础.
    manifest["skill-validator"] = { "skill-validator", true, false, std::nullopt };
    manifest["adopted"] = { "adopted", true, true, ManifestSkillMetadata { std::nullopt, "Adopted text", "cat", "Adopted name" } };

    auto creator = registry_entry("skill-creator", "active", "builtin");
    creator.metadata_raw = Json { { "kept", "x" } };
    // Recorded as inactive, so SKILL.md is looked for in inactive-skills and
    // not found: manifest values, version and metadata stay.
    auto validator = registry_entry("skill-validator", "inactive", "builtin");
    validator.version = "0.3";
    validator.category = "old";
    validator.metadata_raw = Json { { "kept", "y" } };
    auto adopted = registry_entry("adopted");
    // Both values must be overwritten: this entry is not of source type builtin, so it loses its
    // pin although the manifest lists it, and its own tag gives way to 基础.
    adopted.is_pinned = true;
    adopted.tags = { "自建" };
    auto other = registry_entry("other");
    other.name = "Untouched";
    write_registry(paths, { creator, validator, adopted, other });

    ASSERT_TRUE(normalize_builtin_entries(paths, manifest));
    auto registry = load_registry(paths);
    ASSERT_TRUE(registry);
    EXPECT_NE(registry->updated_at, "2020-01-01T00:00:00+00:00");
    const auto& skills = registry->skills;
    ASSERT_EQ(skills.size(), 4u);

    EXPECT_EQ(skills[0].name, "Creator");
    EXPECT_EQ(skills[0].description, "About Creator");
    EXPECT_EQ(skills[0].version, "2.0");
    EXPECT_EQ(skills[0].category, "cat");
    EXPECT_EQ(skills[0].tags, std::vector<std::string> { "基础" });
    EXPECT_TRUE(skills[0].is_pinned);
    EXPECT_EQ(skills[0].metadata_raw["name"], "Creator");

    EXPECT_EQ(skills[1].name, "skill-validator");
    EXPECT_EQ(skills[1].description, "");
    EXPECT_EQ(skills[1].version, "0.3");
    EXPECT_FALSE(skills[1].category);
    EXPECT_TRUE(skills[1].tags.empty());
    EXPECT_TRUE(skills[1].is_pinned);
    EXPECT_EQ(skills[1].metadata_raw, validator.metadata_raw);
    EXPECT_EQ(skills[1].status, "inactive");

    EXPECT_EQ(skills[2].source_type, "external_imported");
    EXPECT_EQ(skills[2].tags, std::vector<std::string> { "基础" });
    EXPECT_FALSE(skills[2].is_pinned);
    EXPECT_EQ(skills[2].category, "own");
    EXPECT_EQ(skills[2].name, "Adopted");

    EXPECT_EQ(skills[3].name, "Untouched");
    // The registry's own stamp moves, but the entries keep theirs even where their contents
    // changed.
    for (const auto& entry : skills)
        EXPECT_EQ(entry.updated_at, "2020-01-01T00:00:00+00:00") << entry.code;

    auto lines = transaction_lines(paths);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["type"], "normalize_builtin_registry");
    // The log names the whole registry, including "other", which the manifest does not list.
    EXPECT_EQ(lines[0]["skillCodes"], (Json { "skill-creator", "skill-validator", "adopted", "other" }));

    std::string saved = read_file(paths.registry_file);
    // The modification time catches a rewrite with the same bytes, which comparing the text would
    // miss.
    auto saved_time = fs::last_write_time(paths.registry_file);
    ASSERT_TRUE(normalize_builtin_entries(paths, manifest));
    ASSERT_TRUE(normalize_builtin_entries(paths, {}));
    EXPECT_EQ(read_file(paths.registry_file), saved);
    EXPECT_EQ(fs::last_write_time(paths.registry_file), saved_time);
    EXPECT_EQ(transaction_lines(paths).size(), 1u);
}
