/*
 * Checks how installed skills are listed: display order, the private-configuration status worked
 * out for each entry, and that listing an unchanged home writes nothing. FixtureHome builds a real
 * folder tree with its registry file removed, so the first listing has to rebuild it. The text and
 * entry forms are compared with each other after a series of changes to the registry or the
 * folders. The ordering and error tests skip the runtime and write a registry straight into a
 * temporary home.
 */
#include "skills_registry/skill_listing.h"

#include "common/clock.h"
#include "common/strict_json.h"
#include "skills_registry/builtin_seeding.h"

#include "skills_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// Extra front matter lines for skill_md. Skills given them need private configuration; "plain"
// gets none and is therefore expected as not_required.
const std::vector<std::string> NEEDS_CONFIG = { "private-config-required: yes", "private-config-required-files: token.json" };
// Asks for one required file holding one required field, which ready's token.json fills with
// {"token":"t"}.
const std::string FORM = R"({"title":"T","files":[{"file":"token.json","label":"Token file","required":true,
  "fields":[{"path":"token","label":"Token","required":true}]}]})";

// Six skills, one per private-configuration outcome, beside the built-ins.
void write_fixture_skills(const SkillPaths& paths)
{
    write_file(paths.skills_dir / "plain" / "SKILL.md", skill_md("Plain"));
    // Neither a form nor a .skilldata folder: expected as missing.
    write_file(paths.skills_dir / "no-storage" / "SKILL.md", skill_md("No storage", NEEDS_CONFIG));
    // Has a .skilldata folder but no form, which counts as invalid, not missing.
    write_file(paths.skills_dir / "no-form" / "SKILL.md", skill_md("No form", NEEDS_CONFIG));
    fs::create_directories(paths.skills_dir / "no-form" / ".skilldata");
    // Has the form and an empty .skilldata folder, so the required token.json is what is missing.
    write_file(paths.skills_dir / "no-files" / "SKILL.md", skill_md("No files", NEEDS_CONFIG));
    write_file(paths.skills_dir / "no-files" / "private-config.form.json", FORM);
    fs::create_directories(paths.skills_dir / "no-files" / ".skilldata");
    // Differs from "ready" in its file by the three-byte UTF-8 byte order mark alone. The JSON
    // parser rejects that mark, so the state is invalid although the token is there. It is also
    // the one inactive skill, which puts it last in the listing.
    write_file(paths.inactive_skills_dir / "bom" / "SKILL.md", skill_md("Bom", NEEDS_CONFIG));
    write_file(paths.inactive_skills_dir / "bom" / "private-config.form.json", FORM);
    write_file(paths.inactive_skills_dir / "bom" / ".skilldata" / "token.json", "\xEF\xBB\xBF{\"token\":\"t\"}");
    write_file(paths.skills_dir / "ready" / "SKILL.md", skill_md("ready", NEEDS_CONFIG));
    write_file(paths.skills_dir / "ready" / "private-config.form.json", FORM);
    write_file(paths.skills_dir / "ready" / ".skilldata" / "token.json", R"({"token":"t"})");
}

// A home with the skills runtime in place, the fixture skills written and no
// registry yet (the first listing rebuilds it from the folders).
struct FixtureHome {
    // Members are initialised in the order declared: paths is computed from home, and runtime runs
    // on app, so neither may be moved above what it uses.
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    SkillsAppContext app = app_with_resources(shipped_resources());
    VoidResult runtime = ensure_skill_runtime(app);

    FixtureHome()
    {
        // The runtime was set up before these folders existed. Removing the registry afterwards
        // makes the first listing find them on disk.
        write_fixture_skills(paths);
        fs::remove(paths.registry_file);
    }
};

// The listing's time stamps (lastCheckedAt) the same in every listing.
struct ListingClock {
    ListingClock() { set_clock_for_testing([] { return TimePoint(std::chrono::milliseconds(1781551260123)); }); }
    // Runs when a failed ASSERT leaves the test early as well, so the fixed time cannot reach
    // later tests.
    ~ListingClock() { reset_clock_for_testing(); }
};

// A failure becomes an "error: " string in the same shape as in listing_text, so the two forms can
// be compared with one equality check whether they succeed or fail.
std::string entries_text(const SkillsAppContext& app)
{
    auto listed = list_installed_skills(app);
    return listed ? strict_json::to_compact(*listed) : "error: " + listed.error().message();
}

std::string listing_text(const SkillsAppContext& app)
{
    auto text = list_installed_skills_text(app);
    return text ? *text : "error: " + text.error().message();
}

// Replaces the first occurrence only. If the text is not found, the ASSERT returns from this
// helper with the file untouched, but the calling test carries on.
void replace_in_file(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = read_file(file);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    write_file(file, text.replace(at, from.size(), to));
}

} // namespace

TEST(SkillListing, TheTextIsTheListedEntriesWrittenOutWhateverChangedSinceTheLastOne)
{
    // Without a fixed clock, the two listings made in each step could differ in their time stamps
    // alone.
    ListingClock clock;
    FixtureHome fixture;
    ASSERT_TRUE(fixture.runtime) << fixture.runtime.error().message();
    const SkillPaths& paths = fixture.paths;
    const SkillsAppContext& app = fixture.app;

    // Each step changes what the next listing must show; the text listing
    // comes first, so it meets the change (and its normalising saves).
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        { "first listing", [] {} },
        { "nothing changed", [] {} },
        // The same length, so only the text tells the registries apart.
        { "a name edited in the registry", [&] { replace_in_file(paths.registry_file, R"("name": "Plain")", R"("name": "Plaim")"); } },
        { "a built-in's SKILL.md changed", [&] {
             replace_in_file(paths.skills_dir / "skill-creator" / "SKILL.md", "description: ", "description: Now ");
             // The listing is compact JSON, with no space after the colon, while the saved
             // registry has one; hence the two spellings. This extra listing already takes in the
             // changed SKILL.md, so the comparison after the step runs against a registry that has
             // been saved again.
             EXPECT_NE(listing_text(app).find("\"description\":\"Now "), std::string::npos);
             EXPECT_NE(read_file(paths.registry_file).find("\"description\": \"Now "), std::string::npos) << "normalised and saved";
         } },
        { "a configuration folder made", [&] { fs::create_directories(paths.skills_dir / "no-storage" / ".skilldata"); } },
        { "a registry from elsewhere", [&] {
             // The new registry names three skills, one of them a broken "zeta" with no folder,
             // while the other fixture folders stay on disk without an entry.
             auto broken = registry_entry("zeta", "broken");
             broken.name = "Zeta";
             write_registry(paths, { registry_entry("plain"), broken, registry_entry("skill-creator") });
         } },
    };
    for (const auto& [step, change] : steps) {
        // The steps build on each other in one home, so their order is part of the test.
        change();
        std::string text = listing_text(app);
        EXPECT_EQ(text, entries_text(app)) << step;
    }
    auto registry_listed = list_registry_skills(paths);
    ASSERT_TRUE(registry_listed) << registry_listed.error().message();
    // The same comparison one level down, for the functions that take paths instead of an app. A
    // failed text listing turns into "error", which no JSON array equals.
    EXPECT_EQ(list_registry_skills_text(paths, {}).value_or("error"), strict_json::to_compact(*registry_listed));
}

TEST(SkillListing, SortedEntriesWithFreshPrivateConfigStatesAndNoWrite)
{
    // With the seed state in place, a missing registry is rebuilt from the folders.
    FixtureHome fixture;
    ASSERT_TRUE(fixture.runtime) << fixture.runtime.error().message();
    const SkillPaths& paths = fixture.paths;
    const SkillsAppContext& app = fixture.app;

    auto listed = list_installed_skills(app);
    ASSERT_TRUE(listed) << listed.error().message();
    std::vector<std::string> lines;
    for (const auto& entry : *listed)
        lines.push_back(entry.code + " " + entry.status + " " + (entry.private_config ? entry.private_config->status : "-"));
    // The two skills that the fixture did not write come first, then the other active ones by
    // name, then the inactive one. "No files" precedes "No form" because "i" sorts before "o".
    EXPECT_EQ(lines, (std::vector<std::string> {
                         "skill-creator active not_required",
                         "skill-validator active not_required",
                         "no-files active missing",
                         "no-form active invalid",
                         "no-storage active missing",
                         "plain active not_required",
                         "ready active ready",
                         "bom inactive invalid",
                     }));
    // rfind with position 0 tests for a prefix, so the parser's own wording after it is left open.
    // The last entry is "bom".
    EXPECT_EQ(listed->back().private_config->invalid_fields.at(0).rfind("token.json JSON 格式错误: ", 0), 0u);

    // Taken after the first listing, because that one creates the registry file. The second
    // listing must leave its text, its modification time and the number of log lines as they are.
    std::string before = read_file(paths.registry_file);
    auto before_time = fs::last_write_time(paths.registry_file);
    size_t log_lines = transaction_lines(paths).size();
    auto again = list_installed_skills(app);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), listed->size());
    EXPECT_EQ(read_file(paths.registry_file), before);
    EXPECT_EQ(fs::last_write_time(paths.registry_file), before_time);
    EXPECT_EQ(transaction_lines(paths).size(), log_lines);
    EXPECT_EQ(before.find("privateConfig"), std::string::npos) << "evaluated states are not written back";
}

TEST(SkillListing, DisplayOrder)
{
    // Sets just the values that the order depends on; the rest comes from registry_entry.
    auto entry = [](const std::string& code, const std::string& name, const std::string& status, bool pinned = false) {
        auto made = registry_entry(code, status);
        made.name = name;
        made.is_pinned = pinned;
        return made;
    };
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    // U+0130 lower-cases to "i" plus a combining dot in the full mapping, so
    // it sorts after a plain "i"; a one-to-one mapping would tie them.
    write_registry(paths, {
                              entry("odd", "a", "Active"),
                              entry("missing", "a", "missing"),
                              entry("broken", "a", "broken"),
                              entry("dotted", "\xC4\xB0", "active"),
                              entry("plain-i", "i", "active"),
                              entry("beta", "beta", "active"),
                              entry("alpha", "Alpha", "active"),
                              entry("same-1", "Same", "inactive"),
                              entry("same-2", "same", "inactive"),
                              entry("pinned", "zzz", "inactive", true),
                          });
    auto listed = list_registry_skills(paths);
    ASSERT_TRUE(listed) << listed.error().message();
    std::vector<std::string> codes;
    for (const auto& e : *listed)
        codes.push_back(e.code);
    // Pinning outranks status: "pinned" is inactive and named "zzz", yet leads. Status comes next:
    // active, inactive, broken, missing, then unknown values. "broken", "missing" and "odd" are
    // all named "a", so status alone separates them, and "odd" is last because "Active" with a
    // capital is not a known status. Names are compared without regard to case, which puts "Alpha"
    // before "beta".
    EXPECT_EQ(codes, (std::vector<std::string> { "pinned", "alpha", "beta", "plain-i", "dotted", "same-1", "same-2", "broken",
                                                 "missing", "odd" }));
    // Positions 3 and 4 are "plain-i" and "dotted", so this checks the comparison itself and not
    // just the sorted result.
    EXPECT_TRUE(compare_installed_skills(listed->at(3), listed->at(4)));
    // "Same" and "same" tie: neither sorts before the other, and the code does not break the tie.
    // They therefore stay in the order in which the registry has them.
    EXPECT_FALSE(compare_installed_skills(listed->at(5), listed->at(6)));
    EXPECT_FALSE(compare_installed_skills(listed->at(6), listed->at(5)));
}

TEST(SkillListing, AnUnresolvableInstallPathFailsTheWholeListing)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    auto needs = registry_entry("needs");
    // A relative path without a leading "~/" does not say which folder it starts from, so it
    // cannot be resolved.
    needs.install_path = "skills/needs";
    needs.metadata_raw = Json { { "private-config-required", "true" } };
    write_registry(paths, { registry_entry("fine"), needs });
    auto listed = list_registry_skills(paths);
    // The error takes the place of the whole result; the "fine" entry is not returned on its own.
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "Unable to resolve install path for skill needs: skills/needs");
    // The text listing too, the second time (from what the first kept) as well.
    for (int time = 0; time < 2; ++time) {
        auto text = list_registry_skills_text(paths, {});
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message(), listed.error().message());
    }
}
