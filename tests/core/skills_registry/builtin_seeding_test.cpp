/*
 * Checks what starting the skill runtime does to a data folder: when the shipped skills are
 * copied, when the registry is rebuilt, and what the seed state file records. Most checks go
 * through ensure_skill_runtime with a temporary home and look at the files it leaves behind; one
 * calls seed_builtin_skills directly with a hand-made folder of built-in skills. The seed state
 * file and the registry are the inputs that steer a run, so each case arranges them before the
 * call. A manifest that cannot be parsed must stop the runtime whatever the other files say.
 */
#include "skills_registry/builtin_seeding.h"

#include "skills_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// Everything the runtime may write, to tell whether a call wrote anything.
struct Written {
    std::string registry;
    std::string log;
    std::string seed_state;
    // Differs even when a rewrite produced identical bytes, which the three texts cannot show.
    fs::file_time_type registry_time;
    bool operator==(const Written&) const = default;
};

// Taking an error code keeps last_write_time from throwing when there is no registry file; it then
// returns a fixed minimum time, so two such snapshots still compare equal.
Written written(const SkillPaths& paths)
{
    std::error_code ec;
    return { read_file(paths.registry_file), read_file(paths.transaction_log), read_file(paths.seed_state_file),
             fs::last_write_time(paths.registry_file, ec) };
}

// The conversion throws if the value is not a list of strings, so a wrongly typed list fails the
// test instead of passing as an empty one.
std::vector<std::string> codes_of(const Json& list)
{
    return list.get<std::vector<std::string>>();
}

} // namespace

TEST(BuiltinSeeding, FirstRunCopiesTheBuiltinsAndASecondRunWritesNothing)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    auto app = app_with_resources(shipped_resources());

    auto first = ensure_skill_runtime(app);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(fs::exists(paths.skills_dir / "skill-creator" / "SKILL.md"));
    EXPECT_TRUE(fs::exists(paths.skills_dir / "skill-validator" / "scripts" / "validate.py"));
    for (const fs::path* folder : { &paths.inactive_skills_dir, &paths.backups_dir, &paths.installs_dir, &paths.logs_dir })
        EXPECT_TRUE(fs::is_directory(*folder)) << *folder;

    auto registry = load_registry(paths);
    ASSERT_TRUE(registry) << registry.error().message();
    ASSERT_EQ(registry->skills.size(), 2u);
    for (const auto& entry : registry->skills) {
        EXPECT_EQ(entry.source_type, "builtin");
        EXPECT_TRUE(entry.is_base_skill && entry.is_pinned);
        EXPECT_EQ(entry.tags, std::vector<std::string> { "基础" });
        EXPECT_EQ(entry.validation.summary, "builtin skill");
        // The path is stored with "~" in place of the home folder, so it does not contain the
        // temporary directory the test runs in.
        EXPECT_EQ(entry.install_path, "~/.lumendesk/skills/" + entry.code);
        // One time is taken for the whole seeding and shared by the registry and its entries. The
        // last stamp is optional, and dereferencing it relies on seeding having set it.
        for (const auto& stamp : { entry.created_at, entry.installed_at, entry.updated_at, *entry.last_validated_at })
            EXPECT_EQ(stamp, registry->updated_at);
    }

    auto lines = transaction_lines(paths);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["type"], "bootstrap");
    EXPECT_EQ(lines[0]["status"], "completed");
    // The expected codes are read from the registry because the test does not fix the order of its
    // entries, just that the log follows the same order.
    std::vector<std::string> registry_codes { registry->skills[0].code, registry->skills[1].code };
    EXPECT_EQ(codes_of(lines[0]["skillCodes"]), registry_codes);

    std::string state_text = read_file(paths.seed_state_file);
    Json state = Json::parse(state_text);
    EXPECT_EQ(state["version"], 1);
    EXPECT_EQ(state["appVersion"], "1.6.16");
    EXPECT_EQ(state["clientApp"], "Lumendesk");
    EXPECT_EQ(state["seedManifestVersion"], "1.0.0");
    EXPECT_EQ(codes_of(state["seededSkillCodes"]), (std::vector<std::string> { "skill-creator", "skill-validator" }));
    // Parsing hides key order and indentation, so these are checked on the text itself. The
    // opening brace, line break, two spaces, key, colon, space, number and comma add up to 17
    // characters.
    EXPECT_EQ(state_text.substr(0, 17), "{\n  \"version\": 1,");
    // Each search starts where the previous key was found, so a key in the wrong place is not
    // found. After a miss the position is npos, and the searches that follow fail too.
    size_t position = 0;
    for (const char* key : { "\n  \"seededAt\": ", "\n  \"appVersion\": ", "\n  \"clientApp\": ",
                             "\n  \"seedManifestVersion\": ", "\n  \"seededSkillCodes\": [\n    \"skill-creator\"" }) {
        size_t found = state_text.find(key, position);
        EXPECT_NE(found, std::string::npos) << key;
        position = found;
    }
    // The file ends with the closing brace, without a final line break.
    EXPECT_EQ(state_text.back(), '}');

    // The snapshot is taken after the first run has finished, so an equal one afterwards shows
    // that the second run rewrote neither registry, log nor seed state.
    Written before = written(paths);
    ASSERT_TRUE(ensure_skill_runtime(app));
    EXPECT_EQ(written(paths), before);
}

TEST(BuiltinSeeding, CaseTableDecidesCopyingSeedingAndTheSeedState)
{
    // One entry is builtin and one is not, so seed codes derived from this registry must contain
    // "skill-creator" and leave out "mine".
    const std::string registry_text = registry_file_text({ 1, "2020-01-01T00:00:00+00:00", { registry_entry("skill-creator", "active", "builtin"), registry_entry("mine") } });
    // The content has none of the usual keys: the file's mere presence decides, and the odd text
    // makes any rewrite visible.
    const std::string old_state = "{\"left\":\"alone\"}";
    struct Row {
        const char* what;
        std::function<void(const SkillPaths&)> arrange;
        bool copied;
        bool seeded;            // a registry rebuilt and "bootstrap" logged
        std::optional<std::vector<std::string>> state_codes; // none: the old seed state is left untouched
    };
    auto with_seed_state = [&](const SkillPaths& paths) { write_file(paths.seed_state_file, old_state); };
    // An existing seed state prevents copying even if the registry is gone, and the registry is
    // then rebuilt from the folders. A present registry is left alone, even an unparsable one, and
    // just the seed state is added. With neither, existing skills or a legacy file with a readable
    // list mean that seeding happened before: nothing is copied and the recorded codes are empty.
    const Row rows[] = {
        { "seed state and registry exist",
          [&](const SkillPaths& paths) { with_seed_state(paths); write_file(paths.registry_file, registry_text); },
          false, false, std::nullopt },
        { "seed state exists, registry deleted",
          [&](const SkillPaths& paths) { with_seed_state(paths); fs::create_directories(paths.skills_dir); },
          false, true, std::nullopt },
        { "no seed state, registry present: its builtin codes",
          [&](const SkillPaths& paths) { write_file(paths.registry_file, registry_text); },
          false, false, std::vector<std::string> { "skill-creator" } },
        { "no seed state, registry unparsable: the manifest's ids",
          [&](const SkillPaths& paths) { write_file(paths.registry_file, "not json"); },
          false, false, std::vector<std::string> { "skill-creator", "skill-validator" } },
        { "a skill folder in inactive-skills only",
          [&](const SkillPaths& paths) { write_file(paths.inactive_skills_dir / "mine" / "SKILL.md", skill_md("mine")); },
          false, true, std::vector<std::string> {} },
        { "both folders empty, legacy seed file with an empty list",
          [&](const SkillPaths& paths) { write_file(paths.root / "builtin-skills-state.json", R"({"builtinSkillIds":[]})"); },
          false, true, std::vector<std::string> {} },
        { "fresh installation",
          [&](const SkillPaths&) {},
          true, true, std::vector<std::string> { "skill-creator", "skill-validator" } },
        { "data folder without skills, legacy ids not an array",
          [&](const SkillPaths& paths) { write_file(paths.root / "builtin-skills-state.json", R"({"builtinSkillIds":"a"})"); },
          true, true, std::vector<std::string> { "skill-creator", "skill-validator" } },
        { "data folder and empty skills folder, legacy file not JSON",
          [&](const SkillPaths& paths) {
              // The empty skills folder is what decides here. The legacy file is as unusable as in
              // the row before, where no such folder exists and the shipped skills are copied.
              fs::create_directories(paths.skills_dir);
              write_file(paths.root / "builtin-skills-state.json", "{");
          },
          false, true, std::vector<std::string> {} },
    };
    for (const auto& row : rows) {
        TempHome home;
        SkillPaths paths = skill_paths(home.path());
        row.arrange(paths);
        std::string registry_before = read_file(paths.registry_file);

        auto result = ensure_skill_runtime(app_with_resources(shipped_resources()));
        ASSERT_TRUE(result) << row.what << ": " << result.error().message();

        EXPECT_EQ(fs::exists(paths.skills_dir / "skill-creator"), row.copied) << row.what;
        // Rows that do not seed may leave no log file at all, which counts as zero lines.
        auto lines = fs::exists(paths.transaction_log) ? transaction_lines(paths) : std::vector<Json> {};
        EXPECT_EQ(lines.size(), row.seeded ? 1u : 0u) << row.what;
        if (row.seeded) {
            EXPECT_EQ(lines[0]["type"], "bootstrap") << row.what;
            EXPECT_TRUE(load_registry(paths)) << row.what;
        } else {
            EXPECT_EQ(read_file(paths.registry_file), registry_before) << row.what;
        }
        if (!row.state_codes) {
            EXPECT_EQ(read_file(paths.seed_state_file), old_state) << row.what;
            continue;
        }
        Json state = Json::parse(read_file(paths.seed_state_file));
        EXPECT_EQ(codes_of(state["seededSkillCodes"]), *row.state_codes) << row.what;
    }
}

TEST(BuiltinSeeding, CopyingSkipsTakenNamesFilesAndLinks)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    ASSERT_TRUE(ensure_skill_dirs(paths));
    fs::path builtin = home.path() / "resources" / "skills-builtin";
    write_file(builtin / "alpha" / "SKILL.md", skill_md("alpha"));
    write_file(builtin / "beta" / "SKILL.md", skill_md("beta"));
    write_file(builtin / "notes.txt", "not a skill");
    write_file(home.path() / "elsewhere" / "SKILL.md", skill_md("elsewhere"));
    // The link leads to a folder with a proper SKILL.md, so nothing but its being a link can keep
    // it from being copied.
    fs::create_directory_symlink(home.path() / "elsewhere", builtin / "linked");
    // The text differs from the built-in "beta", so an overwritten user skill would show.
    write_file(paths.skills_dir / "beta" / "SKILL.md", skill_md("mine"));

    // The empty second value stands for a missing manifest. Both the copied "alpha" and the user's
    // "beta" are still registered, but as imported skills.
    BuiltinSeedOptions options { builtin, std::nullopt, true };
    auto seeded = seed_builtin_skills(paths, options);
    ASSERT_TRUE(seeded) << seeded.error().message();

    EXPECT_TRUE(fs::exists(paths.skills_dir / "alpha" / "SKILL.md"));
    EXPECT_EQ(read_file(paths.skills_dir / "beta" / "SKILL.md"), skill_md("mine"));
    EXPECT_FALSE(fs::exists(paths.skills_dir / "notes.txt"));
    EXPECT_FALSE(fs::exists(paths.skills_dir / "linked"));
    auto registry = load_registry(paths);
    ASSERT_TRUE(registry);
    ASSERT_EQ(registry->skills.size(), 2u);
    for (const auto& entry : registry->skills)
        EXPECT_EQ(entry.source_type, "external_imported") << "no manifest: nothing is built in";
}

TEST(BuiltinSeeding, ABrokenManifestFailsEveryCall)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    fs::path resources = home.path() / "resources";
    // The list opens at column 12 and the brace at column 13 stands where a value must begin,
    // which gives the position in the expected message.
    write_file(resources / "skills-manifest.json", "{\"skills\": [}");
    const std::string expected = "Failed to parse manifest " + (resources / "skills-manifest.json").string()
        + ": expected value at line 1 column 13";

    auto first = ensure_skill_runtime(app_with_resources(resources));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), expected);
    // A failed start must not leave a seed state behind, or the next start would take the built-in
    // skills for already seeded.
    EXPECT_FALSE(fs::exists(paths.seed_state_file));

    // With a seed state present nothing would be copied, yet the manifest is still read and its
    // error still reported.
    write_file(paths.seed_state_file, "{}");
    auto later = ensure_skill_runtime(app_with_resources(resources));
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message(), expected);
}
