/*
 * Exercises refreshing and repairing the skills registry from the folders on disk. A temporary
 * home is paired with resources whose interpreter is a shell script, so the tests decide what the
 * validator reports and can see which folders it was given. Results are checked in what the call
 * returns, in the saved registry and in the transaction log. Failing calls are checked for leaving
 * the registry as it was and writing no log.
 */
#include "skills_registry/registry_maintenance_commands.h"
#include "skills_registry/registry_refresh.h"
#include "skills_registry/registry_repair.h"

#include "common/clock.h"
#include "skills_fixture.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

namespace {

// A complete skill with a single LOW finding. The refresh turns this into score 30 and level
// medium, as the first test expects.
const std::string LOW_FINDING_REPORT = R"({"completeness":{"passed":true,"issues":[]},"security":{"status":"warn","risk_level":"low",)"
                                       R"("findings":[{"severity":"LOW","category":"network-access","file":"a.py","line":1,"message":"m"}]}})";

// Resources with a stand-in interpreter in place of the shipped Python: it
// notes the folder it was asked about and prints the "script" file, which
// holds the report.
struct Resources {
    // Members are initialised in the order they are declared; script and app are built from dir,
    // so dir has to stay ahead of them.
    fs::path dir;
    fs::path script;
    // Nothing creates this in advance. It appears with the first run of the interpreter, so its
    // absence shows that the validator was never started.
    fs::path calls;
    SkillsAppContext app;

    explicit Resources(const TempHome& home)
        : dir(home.path() / "resources")
        , script(dir / "skills-builtin" / "skill-validator" / "scripts" / "validate.py")
        , calls(home.path() / "validator-calls")
        , app { dir, "Lumendesk", "1.0.0" }
    {
        fs::path python = dir / "python" / "bin" / "python3";
        // The third argument is the skill folder and is appended to the calls file, so runs add
        // up. The second is the script path, whose contents are printed as the report; overwriting
        // that one file changes the validator's answer.
        write_file(python, "#!/bin/sh\necho \"$3\" >> \"" + calls.native() + "\"\ncat \"$2\"\n");
        // A freshly written file has no execute permission, and without it the interpreter could
        // not be started.
        fs::permissions(python, fs::perms::owner_all);
        write_file(script, LOW_FINDING_REPORT);
        write_file(script.parent_path().parent_path() / "SKILL.md", skill_md("skill-validator"));
        // Names "bundled" as a base skill, which makes the refresh treat a folder of that name as
        // built-in and leave it unvalidated.
        write_file(dir / "skills-manifest.json", R"({"skills":[{"id":"bundled","enabled":true,"isBaseSkill":true,"metadata":null}]})");
    }

    // Lists the validated folders by name, in the order of the runs. Each run leaves one line
    // ended by a newline, so a line such as "/home/skills/fresh" comes back as "fresh". Text after
    // the last newline is ignored.
    std::vector<std::string> validated() const
    {
        std::string text = read_file(calls);
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(fs::path(text.substr(start, end - start)).filename());
        return lines;
    }
};

// A home with its skills folders' logs folder and the stand-in resources.
struct Installation {
    // The order of these members matters: resources and paths are both worked out from home, which
    // must exist first.
    TempHome home;
    Resources resources { home };
    SkillPaths paths = skill_paths(home.path());

    // Appending to the transaction log fails when its folder is missing, so the folder is made
    // here for tests that call refresh or repair directly.
    Installation() { fs::create_directories(paths.logs_dir); }
};

// Gives a reference into the caller's vector, so that vector must outlive the result. A missing
// code throws, which fails the test with the code in the message.
const SkillRegistryEntry& entry_of(const std::vector<SkillRegistryEntry>& entries, const std::string& code)
{
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.code == code; });
    if (found == entries.end())
        throw std::runtime_error("no entry " + code);
    return *found;
}

// Holds the clock at one instant for as long as the object lives. The destructor also runs when an
// assertion leaves the test early, so later tests get the real clock back.
struct FixedClock {
    FixedClock() { set_clock_for_testing([] { return TimePoint(std::chrono::seconds(1781551260)); }); }
    ~FixedClock() { reset_clock_for_testing(); }
};

// The text form of the second that FixedClock sets, 1781551260.
const std::string NOW = "2026-06-15T19:21:00+00:00";

} // namespace

// Four folders cover the cases: one already registered, two new ones in the active and inactive
// places, and one built-in. Only the two new ones may reach the validator.
TEST(RegistryRefresh, ValidatesOnlySkillsNewToTheRegistryOfTheNamedSourceType)
{
    Installation at;
    auto& [home, resources, paths] = at;
    FixedClock clock;
    write_file(paths.skills_dir / "known" / "SKILL.md", skill_md("known"));
    // The network line comes before the software line here, yet the result lists software first,
    // so the order of the items is not taken from the front matter.
    write_file(paths.skills_dir / "fresh" / "SKILL.md", skill_md("fresh", { "requires-network: true", "requires-software: git, jq" }));
    write_file(paths.inactive_skills_dir / "fresh-off" / "SKILL.md", skill_md("fresh-off"));
    write_file(paths.skills_dir / "bundled" / "SKILL.md", skill_md("bundled"));
    SkillRegistryEntry known = registry_entry("known");
    known.validation = { 42, "earlier", "kept from before" };
    known.last_validated_at = "2020-01-01T00:00:00+00:00";
    write_registry(paths, { known });

    auto listed = refresh_skills_registry(resources.app, paths, std::string("repo"));
    ASSERT_TRUE(listed) << listed.error().message();

    // The active folder is worked through before the inactive one, which puts "fresh" ahead of
    // "fresh-off".
    EXPECT_EQ(resources.validated(), (std::vector<std::string> { "fresh", "fresh-off" }));
    const auto& fresh = entry_of(*listed, "fresh");
    EXPECT_EQ(fresh.source_type, "repo");
    EXPECT_EQ(serialize_validation_summary(fresh.validation),
              R"({"score":30,"level":"medium","summary":"Low-risk findings detected. Review before installing"})");
    // The software list stays one string, "git, jq", while the network flag becomes a JSON
    // boolean.
    EXPECT_EQ(serialize_dependency_info(fresh.dependency_info),
              R"({"requiresConfirmation":true,"items":[{"type":"requires-software","value":"git, jq"},{"type":"requires-network","value":true}]})");
    EXPECT_EQ(fresh.last_validated_at, NOW);
    // Known and built-in entries keep the verdict they had.
    EXPECT_EQ(entry_of(*listed, "known").validation.summary, "kept from before");
    EXPECT_EQ(entry_of(*listed, "known").last_validated_at, "2020-01-01T00:00:00+00:00");
    EXPECT_EQ(entry_of(*listed, "bundled").validation.summary, "builtin skill");

    // What was listed is what was saved, and the log names every entry.
    auto saved = load_registry(paths);
    ASSERT_TRUE(saved);
    EXPECT_EQ(entry_of(saved->skills, "fresh").validation.score, 30);
    std::string log = read_file(paths.transaction_log);
    EXPECT_NE(log.find(R"("type":"refresh_registry")"), std::string::npos);
    for (const char* code : { "known", "fresh", "fresh-off", "bundled" })
        EXPECT_NE(log.find(std::string("\"") + code + "\""), std::string::npos) << code;

    // Everything is known now: a second refresh validates nothing.
    ASSERT_TRUE(refresh_skills_registry(resources.app, paths, std::string("repo")));
    // The calls file only grows, so a count still at two means the second refresh added no run.
    EXPECT_EQ(resources.validated().size(), 2u);
}

// With the script gone, any attempt to locate the validator would fail the refresh. Success
// therefore shows that it was not even looked for.
TEST(RegistryRefresh, WithoutSourceTypeNeverStartsTheValidatorAndKeepsAnUnreadableRegistry)
{
    Installation at;
    auto& [home, resources, paths] = at;
    fs::remove(resources.script);
    write_file(paths.skills_dir / "fresh" / "SKILL.md", skill_md("fresh"));
    write_file(paths.registry_file, "not a registry");

    auto listed = refresh_skills_registry(resources.app, paths, std::nullopt);
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_FALSE(fs::exists(resources.calls));
    // The file it replaced was set aside first.
    ASSERT_EQ(std::distance(fs::directory_iterator(paths.backups_dir), fs::directory_iterator()), 1);
    // Reading the first directory entry relies on the count of one asserted just above.
    EXPECT_EQ(read_file(fs::directory_iterator(paths.backups_dir)->path()), "not a registry");
    const auto& fresh = entry_of(*listed, "fresh");
    // With no source type named, a new folder is recorded as external_imported and gets the
    // default verdict for local skills.
    EXPECT_EQ(fresh.source_type, "external_imported");
    EXPECT_EQ(fresh.validation.summary, "Initialized from local skill directory");
}

// Each row breaks one thing the refresh needs. The first has no new skill at all and still fails,
// so the script is located up front whenever a source type is named, not only once there is
// something to validate.
TEST(RegistryRefresh, FailureBeforeTheSaveWritesNothing)
{
    struct Row {
        const char* what;
        std::function<void(Resources&)> setup;
        std::string error_start;
    };
    const std::vector<Row> rows = {
        { "no validator script, nothing new to validate", [](Resources& r) { fs::remove(r.script); },
          "Unable to locate skill-validator script" },
        { "a report that does not parse", [](Resources& r) { write_file(r.script, "Traceback (most recent call last):\n"); },
          "Failed to parse validator output from " },
        { "an interpreter that cannot start",
          [](Resources& r) { fs::permissions(r.dir / "python" / "bin" / "python3", fs::perms::owner_read); },
          "Failed to execute skill-validator with " },
        { "a manifest that does not parse", [](Resources& r) { write_file(r.dir / "skills-manifest.json", "{"); },
          "Failed to parse manifest " },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new home for each row, so the damage done by one setup does not carry over to the
        // next.
        Installation at;
        auto& [home, resources, paths] = at;
        write_file(paths.skills_dir / "known" / "SKILL.md", skill_md("known"));
        // The recorded status disagrees with the folder, which lies in the active place, so the
        // refresh starts from a registry that is out of step with the disk.
        write_registry(paths, { registry_entry("known", "inactive") });
        // The row is recognised by words in its description, so rewording "nothing new" would
        // change what gets set up.
        if (std::string(row.what).find("nothing new") == std::string::npos)
            write_file(paths.skills_dir / "fresh" / "SKILL.md", skill_md("fresh"));
        const std::string before = read_file(paths.registry_file);
        row.setup(resources);

        auto listed = refresh_skills_registry(resources.app, paths, std::string("external_imported"));
        ASSERT_FALSE(listed);
        // Only the start is compared, because what follows holds temporary paths or details from
        // the system or the parser.
        EXPECT_EQ(listed.error().message().rfind(row.error_start, 0), 0u) << listed.error().message();
        EXPECT_EQ(read_file(paths.registry_file), before);
        EXPECT_FALSE(fs::exists(paths.transaction_log));
    }
}

// A rebuild cannot choose between two folders with one code, nor register a folder without a name.
// The repair stops before writing anything.
TEST(RegistryRepair, BlockedByFoldersARebuildCannotSettle)
{
    Installation at;
    auto& [home, resources, paths] = at;
    write_file(paths.skills_dir / "twice" / "SKILL.md", skill_md("twice"));
    write_file(paths.inactive_skills_dir / "twice" / "SKILL.md", skill_md("twice"));
    write_file(paths.inactive_skills_dir / "nameless" / "SKILL.md", "---\ndescription: d\n---\n");
    write_registry(paths, {});
    const std::string before = read_file(paths.registry_file);

    auto repaired = repair_skills_registry(resources.app, paths);
    ASSERT_FALSE(repaired);
    // The blocking issues are joined with "; " in inspection order, the duplicate first. Both
    // folders are also missing from the registry, but that does not block and is not mentioned.
    EXPECT_EQ(repaired.error().message(), "Registry repair is blocked until these issues are resolved: Skill twice exists in both "
                                          "active and inactive directories; SKILL.md frontmatter is missing required field: name");
    EXPECT_EQ(read_file(paths.registry_file), before);
    EXPECT_FALSE(fs::exists(paths.transaction_log));
}

// The damaged text must survive byte for byte in the backups folder, since a rebuild can only
// recover what the skill folders hold.
TEST(RegistryRepair, UnparsableRegistryIsBackedUpThenRebuilt)
{
    Installation at;
    auto& [home, resources, paths] = at;
    FixedClock clock;
    write_file(paths.skills_dir / "kept" / "SKILL.md", skill_md("kept"));
    const std::string broken = "{\"version\": 1, \"skills\": [{\"code\": \"precious\"";
    write_file(paths.registry_file, broken);

    auto repaired = repair_skills_registry(resources.app, paths);
    ASSERT_TRUE(repaired) << repaired.error().message();
    // The name carries the time down to the millisecond: 2026-06-15 19:21:00.000 becomes
    // 20260615192100000.
    EXPECT_EQ(read_file(paths.backups_dir / "skills-registry-unreadable-20260615192100000.json"), broken);
    // Without a registry the folders are not compared with it.
    ASSERT_EQ(repaired->issues_before_repair.size(), 1u);
    EXPECT_EQ(repaired->issues_before_repair[0].code, "invalid_registry");
    ASSERT_EQ(repaired->skills.size(), 1u);
    EXPECT_EQ(repaired->skills[0].code, "kept");
    EXPECT_TRUE(load_registry(paths));
    EXPECT_NE(read_file(paths.transaction_log).find(R"("skillCodes":["kept"],"status":"completed")"), std::string::npos);

    // A second broken file in the same millisecond gets a name of its own.
    write_file(paths.registry_file, "[");
    // The clock has not moved, so the same name would come up again; the suffix "-2" keeps the
    // first backup from being overwritten.
    ASSERT_TRUE(repair_skills_registry(resources.app, paths));
    EXPECT_EQ(read_file(paths.backups_dir / "skills-registry-unreadable-20260615192100000-2.json"), "[");
}

// Finding no issue does not cut the repair short: the registry is still rebuilt and the run still
// logged.
TEST(RegistryRepair, ConsistentRegistryIsRebuiltAndLoggedAllTheSame)
{
    Installation at;
    auto& [home, resources, paths] = at;
    FixedClock clock;
    write_file(paths.skills_dir / "a" / "SKILL.md", skill_md("a"));
    write_registry(paths, { registry_entry("a") });

    auto repaired = repair_skills_registry(resources.app, paths);
    ASSERT_TRUE(repaired) << repaired.error().message();
    EXPECT_TRUE(repaired->issues_before_repair.empty());
    EXPECT_EQ(repaired->repaired_at, NOW);
    EXPECT_FALSE(fs::exists(resources.calls)); // a repair validates nothing
    EXPECT_FALSE(fs::exists(paths.backups_dir / "skills-registry-unreadable-20260615192100000.json"));
    // Comparing the whole log shows that one repair writes exactly one line. The transaction id
    // stops at the second, unlike the backup name with its milliseconds.
    EXPECT_EQ(read_file(paths.transaction_log),
              R"({"createdAt":")" + NOW + R"(","skillCodes":["a"],"status":"completed","transactionId":"skill-tx-20260615192100","type":"repair_registry"})"
                  "\n");
    std::string json = serialize_repair_result(*repaired);
    EXPECT_EQ(json.rfind(R"({"repairedAt":")" + NOW + R"(","issuesBeforeRepair":[],"skills":[{"id":"a","code":"a",)", 0), 0u) << json;
}

TEST(RegistryMaintenanceCommands, AnswerTheRecordsThePageReads)
{
    TempHome home;
    Resources resources(home);
    // Placed among the resources and not in the home, so it can only be listed if the command has
    // seeded it first.
    write_file(resources.dir / "skills-builtin" / "bundled" / "SKILL.md", skill_md("bundled"));

    // A fresh installation: the refresh first makes the runtime ready (seeding
    // the built-in skill), then validates new entries of the named type only.
    auto text = refresh_installed_skills_registry_command(resources.app, std::string("repo"));
    ASSERT_TRUE(text) << text.error().message();
    const OrderedJson refreshed = OrderedJson::parse(*text);
    ASSERT_TRUE(refreshed.is_array());
    // skill-validator (the stand-in script's folder, pinned) lists first.
    ASSERT_EQ(refreshed.size(), 2u);
    EXPECT_EQ(refreshed[0]["code"], "skill-validator");
    EXPECT_EQ(refreshed[1]["code"], "bundled");
    EXPECT_EQ(refreshed[1]["sourceType"], "builtin");
    // Both skills are new to the registry, but being built-in they are not validated even though a
    // source type was named.
    EXPECT_FALSE(fs::exists(resources.calls));

    auto inspected = inspect_installed_skills_consistency_command();
    ASSERT_TRUE(inspected) << inspected.error().message();
    // Collected in document order, so the comparison checks the order of the keys as well as their
    // presence.
    std::vector<std::string> keys;
    for (const auto& [key, value] : inspected->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "checkedAt", "isConsistent", "canRepair", "scannedSkillCount", "registrySkillCount", "issues" }));
    EXPECT_EQ((*inspected)["registrySkillCount"], 2);
    EXPECT_EQ((*inspected)["isConsistent"], true);

    auto repaired = repair_installed_skills_registry_command(resources.app);
    ASSERT_TRUE(repaired) << repaired.error().message();
    // The rebuild finds the same two skills again, so a repair right after a refresh loses none.
    EXPECT_EQ((*repaired)["skills"].size(), 2u);
    EXPECT_TRUE((*repaired)["issuesBeforeRepair"].empty());
}
