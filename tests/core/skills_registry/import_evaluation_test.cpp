/*
 * Checks evaluate_import, which turns a staged skill folder into the preview shown before
 * installation. Each case builds a staged import in a temporary home, sets up the registry, the
 * skill folders or the validator's report, and compares the preview or the error. The skill code
 * comes from the folder name, the display name and dependencies from the front matter, conflicts
 * from the registry or the folders, and the risk from the validator's report and any skipped
 * links. Expected previews are compact JSON texts, so key order and explicit nulls count as well.
 */
#include "skills_registry/import_evaluation.h"

#include "common/strict_json.h"
#include "import_fixture.h"
#include "skills_fixture.h"
#include "support/temp_home.h"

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

// An import in the state it has after unpacking, with its own home. Whatever a test changes about
// the home, the staged data or the report must be changed before run is called.
struct Evaluation {
    ImportHome home;
    StagedImport staged;

    // The code is used as the folder's name and nowhere else, so a preview with the right code
    // shows that it was read from the path.
    explicit Evaluation(const std::string& code = "my-skill", const std::string& skill_md_text = skill_md("My Skill"))
    {
        staged.import_token = "skill-import-20260101000000000";
        staged.source_kind = "zip";
        staged.source_path = home.home.path() / "pkg.zip";
        staged.staging_dir = home.paths.installs_dir / staged.import_token;
        // The skill lies under "source" in a staging folder named after the import token.
        staged.skill_root = staged.staging_dir / "source" / code;
        write_file(staged.skill_root / "SKILL.md", skill_md_text);
    }

    // Uses the script and the interpreter of the test home, so the verdict is whatever report was
    // set there.
    Result<ImportPreview> run() const
    {
        return evaluate_import(home.paths, staged, staged.source_path, home.script, home.interpreter());
    }
};

// Joins the two halves as plain text, so a row can give keys in any spelling or leave them out
// without a matching type.
std::string report(const std::string& completeness, const std::string& security)
{
    return R"({"completeness":)" + completeness + R"(,"security":)" + security + "}";
}

// The two halves of a report without objections. Together they give score 10 and level "low", the
// base from which the verdict rows differ.
const std::string COMPLETE = R"({"passed":true,"issues":[]})";
const std::string SECURE = R"({"status":"pass","findings":[]})";

} // namespace

TEST(ImportEvaluation, PreviewIsWrittenWithAllFifteenKeysAndNulls)
{
    // The two requirements are shown differently: the package list stays a string, while "true"
    // for the network becomes a JSON boolean.
    Evaluation evaluation("my-skill",
                          skill_md("My Skill", { "requires-python-packages: requests", "requires-network: true" }));
    // The issue has no severity, line or evidence, and one key that is not expected: the preview
    // must fill in "error", the code "completeness" and two nulls, and drop "extra". The finding's
    // severity "LOW" comes out in lower case and its category becomes the code.
    evaluation.home.set_report(report(
        R"({"passed":false,"issues":[{"file":"SKILL.md","message":"missing usage section","extra":1}]})",
        R"({"status":"warn","risk_level":"low","findings":[{"severity":"LOW","category":"network","file":"a.py","line":3,"message":"uses urllib","evidence":"urlopen x"}]})"));
    auto preview = evaluation.run();
    ASSERT_TRUE(preview) << preview.error().message();

    const std::string root = evaluation.staged.skill_root.native();
    // An incomplete skill gets score 100 and "blocked" although its one finding is low, and the
    // summary names completeness as the reason. Comparing a single text also catches a key that is
    // left out instead of written as null.
    const std::string expected =
        R"({"importToken":"skill-import-20260101000000000","sourcePath":")" + evaluation.staged.source_path.native()
        + R"(","sourceKind":"zip","skillCode":"my-skill","skillName":"My Skill","stagedPath":")" + root
        + R"(","score":100,"level":"blocked","summary":"Skill completeness validation failed","canInstall":false,)"
          R"("requiresConfirmation":true,"conflict":null,)"
          R"("completenessIssues":[{"severity":"error","code":"completeness","file":"SKILL.md","line":null,"message":"missing usage section","evidence":null}],)"
          R"("securityFindings":[{"severity":"low","code":"network","file":"a.py","line":3,"message":"uses urllib","evidence":"urlopen x"}],)"
          R"("dependencyInfo":{"requiresConfirmation":true,"items":[{"type":"requires-python-packages","value":"requests"},{"type":"requires-network","value":true}]}})";
    EXPECT_EQ(strict_json::to_compact(*preview), expected);
    // The validator ran on the staged copy.
    EXPECT_EQ(read_file(evaluation.home.calls), root + "\n");
}

TEST(ImportEvaluation, ConflictComesFromTheRegistryOrTheSkillFolders)
{
    struct Row {
        std::string label;
        std::string code;
        std::function<void(const SkillPaths&)> arrange;
        std::optional<std::string> conflict; // compact ImportConflict, or none
        std::string summary;
        bool can_install;
    };
    // A registry entry with the same code is reported first, whatever its status, even "missing"
    // with no folder behind it. Codes must match exactly, so "My-Skill" does not clash with
    // "my-skill". When no entry can be found, the active and the inactive folders are looked at
    // instead. A conflict alone does not block installation: it does so here just for the pinned
    // entry, whose message is then also the summary.
    const std::vector<Row> rows = {
        { "nothing installed", "my-skill", [](const SkillPaths&) {}, std::nullopt,
          "Skill passed validation and is ready to install", true },
        { "replaceable entry", "my-skill",
          [](const SkillPaths& paths) {
              // The same code is registered twice behind an unrelated entry. The expected name
              // "Installed" and status "active" show that the first match is taken.
              auto entry = registry_entry("my-skill");
              entry.name = "Installed";
              write_registry(paths, { registry_entry("other"), entry, registry_entry("my-skill", "broken") });
          },
          R"({"skillCode":"my-skill","installedName":"Installed","status":"active","sourceType":"external_imported","canReplace":true,"message":"Skill my-skill 已存在，可选择替换安装"})",
          "Skill code already exists. Replacement confirmation required", true },
        { "pinned built-in entry", "skill-creator",
          [](const SkillPaths& paths) {
              // The expected message gives the lock as the reason for refusing a replacement.
              auto entry = registry_entry("skill-creator", "active", "builtin");
              entry.is_pinned = true;
              write_registry(paths, { entry });
          },
          R"({"skillCode":"skill-creator","installedName":"skill-creator","status":"active","sourceType":"builtin","canReplace":false,"message":"Skill skill-creator 已存在且已锁定，不支持直接替换"})",
          "Skill skill-creator 已存在且已锁定，不支持直接替换", false },
        { "entry whose folder is gone", "my-skill",
          [](const SkillPaths& paths) { write_registry(paths, { registry_entry("my-skill", "missing") }); },
          R"({"skillCode":"my-skill","installedName":"my-skill","status":"missing","sourceType":"external_imported","canReplace":true,"message":"Skill my-skill 已存在，可选择替换安装"})",
          "Skill code already exists. Replacement confirmation required", true },
        { "codes differ in case only", "My-Skill",
          [](const SkillPaths& paths) { write_registry(paths, { registry_entry("my-skill") }); }, std::nullopt,
          "Skill passed validation and is ready to install", true },
        { "inactive folder without entry", "my-skill",
          [](const SkillPaths& paths) { fs::create_directories(paths.inactive_skills_dir / "my-skill"); },
          R"({"skillCode":"my-skill","installedName":"my-skill","status":"inactive","sourceType":"external_imported","canReplace":true,"message":"Skill my-skill 已存在，可选择替换安装"})",
          "Skill code already exists. Replacement confirmation required", true },
        { "corrupt registry, active folder", "my-skill",
          [](const SkillPaths& paths) {
              // A registry that cannot be parsed does not end the evaluation; the folders still
              // reveal the conflict. The code exists in both of them, and the expected status
              // shows that the active one takes precedence.
              write_file(paths.registry_file, "{not json");
              fs::create_directories(paths.skills_dir / "my-skill");
              fs::create_directories(paths.inactive_skills_dir / "my-skill");
          },
          R"({"skillCode":"my-skill","installedName":"my-skill","status":"active","sourceType":"external_imported","canReplace":true,"message":"Skill my-skill 已存在，可选择替换安装"})",
          "Skill code already exists. Replacement confirmation required", true },
    };
    for (const auto& row : rows) {
        // Every row gets a fresh home, so no registry or folder is left over from the row before.
        Evaluation evaluation(row.code);
        row.arrange(evaluation.home.paths);
        auto preview = evaluation.run();
        ASSERT_TRUE(preview) << row.label << ": " << preview.error().message();
        EXPECT_EQ(preview->skill_code, row.code) << row.label;
        if (row.conflict) {
            // The test stops here if the conflict is missing, because the next check dereferences
            // it.
            ASSERT_TRUE(preview->conflict) << row.label;
            EXPECT_EQ(strict_json::to_compact(*preview->conflict), *row.conflict) << row.label;
        } else {
            EXPECT_FALSE(preview->conflict) << row.label;
        }
        EXPECT_EQ(preview->summary, row.summary) << row.label;
        EXPECT_EQ(preview->can_install, row.can_install) << row.label;
    }
}

TEST(ImportEvaluation, FrontMatterGivesNameAndDependencies)
{
    struct Row {
        std::string label;
        std::string skill_md_text;
        std::string name;
        std::string dependency_info;
    };
    // A missing name falls back to the skill code, but a name that is present and empty stays
    // empty. The value "yes" for the network adds no item, unlike the "true" in the preview test.
    const std::vector<Row> rows = {
        { "no front matter", "# Just a heading\n", "my-skill", R"({"requiresConfirmation":false,"items":[]})" },
        { "empty name", "---\nname:\ndescription: d\n---\n", "", R"({"requiresConfirmation":false,"items":[]})" },
        { "software", "---\nname: N\nrequires-software: ffmpeg\nrequires-network: yes\n---\n", "N",
          R"({"requiresConfirmation":true,"items":[{"type":"requires-software","value":"ffmpeg"}]})" },
    };
    for (const auto& row : rows) {
        Evaluation evaluation("my-skill", row.skill_md_text);
        auto preview = evaluation.run();
        ASSERT_TRUE(preview) << row.label << ": " << preview.error().message();
        EXPECT_EQ(preview->skill_name, row.name) << row.label;
        EXPECT_EQ(strict_json::to_compact(preview->dependency_info), row.dependency_info) << row.label;
        // The report used here raises no findings, so the need for confirmation can come from the
        // dependencies alone.
        EXPECT_EQ(preview->requires_confirmation, preview->dependency_info.requires_confirmation) << row.label;
    }
}

TEST(ImportEvaluation, ValidatorVerdictSetsRiskAndConfirmation)
{
    struct Row {
        std::string label;
        std::string report;
        int score;
        std::string level;
        bool can_install;
        bool requires_confirmation;
    };
    // A single completeness issue blocks the import with score 100 even when "passed" is true. A
    // finding with severity "High" blocks at 85, so its spelling with a capital is accepted.
    // Confirmation follows the findings and not the score: an info finding asks for it at score
    // 10, while the risk level "medium" without findings gives 60 and level "high" but neither
    // asks for it nor prevents installation.
    const std::vector<Row> rows = {
        { "clean", report(COMPLETE, SECURE), 10, "low", true, false },
        { "passed but with issues", report(R"({"passed":true,"issues":[{"file":"SKILL.md","line":2,"message":"m"}]})", SECURE),
          100, "blocked", false, false },
        { "High severity finding",
          report(COMPLETE, R"({"status":"warn","findings":[{"severity":"High","category":"exec","file":"a.sh","message":"rm -rf"}]})"),
          85, "blocked", false, true },
        { "info finding", report(COMPLETE, R"({"status":"pass","findings":[{"severity":"info","category":"note","file":"a","message":"m"}]})"),
          10, "low", true, true },
        { "medium risk level", report(COMPLETE, R"({"status":"warn","risk_level":"medium"})"), 60, "high", true, false },
    };
    for (const auto& row : rows) {
        Evaluation evaluation;
        // The report must be in place before the run, since the validator is started during the
        // evaluation.
        evaluation.home.set_report(row.report);
        auto preview = evaluation.run();
        ASSERT_TRUE(preview) << row.label << ": " << preview.error().message();
        EXPECT_EQ(preview->score, row.score) << row.label;
        EXPECT_EQ(preview->level, row.level) << row.label;
        EXPECT_EQ(preview->can_install, row.can_install) << row.label;
        EXPECT_EQ(preview->requires_confirmation, row.requires_confirmation) << row.label;
    }
}

TEST(ImportEvaluation, SkippedLinksAreShownAsFindings)
{
    Evaluation evaluation;
    // The first value is the link's place in the package and the second its target, which the
    // finding shows as evidence. No report is set, so the finding comes from this list and not
    // from the validator.
    evaluation.staged.skipped_links = { { "my-skill/key", "/home/u/.ssh/id_rsa" } };
    auto preview = evaluation.run();
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(strict_json::to_compact(preview->security_findings),
              R"([{"severity":"low","code":"skipped-link","file":"my-skill/key","line":null,"message":"Symbolic link not copied into the import: my-skill/key","evidence":"/home/u/.ssh/id_rsa"}])");
    // The link alone raises the level from "low" to "medium", and being a finding it also asks for
    // confirmation.
    EXPECT_EQ(preview->level, "medium");
    EXPECT_TRUE(preview->requires_confirmation);
}

TEST(ImportEvaluation, FailuresEndTheEvaluationWithTheirTexts)
{
    Evaluation unreadable;
    // The constructor wrote this file, so it is taken away again. The error is the one the front
    // matter reader gives, passed on unchanged.
    fs::remove(unreadable.staged.skill_root / "SKILL.md");
    auto no_file = unreadable.run();
    ASSERT_FALSE(no_file);
    EXPECT_EQ(no_file.error().message(),
              "Failed to read " + (unreadable.staged.skill_root / "SKILL.md").native() + ": No such file or directory");

    // Linux accepts this byte in a folder name, but it is not valid UTF-8, so no skill code can be
    // formed from the path.
    Evaluation not_unicode(std::string("bad\xff"));
    auto no_code = not_unicode.run();
    ASSERT_FALSE(no_code);
    EXPECT_EQ(no_code.error().message(), "Unable to determine skill directory name");

    Evaluation garbled;
    garbled.home.set_report("not a report");
    auto no_report = garbled.run();
    ASSERT_FALSE(no_report);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test. The detail that follows comes from the JSON parser and is left open.
    EXPECT_EQ(no_report.error().message().rfind("Failed to parse validator output from " + garbled.home.script.native() + ": ", 0), 0u)
        << no_report.error().message();

    Evaluation no_interpreter;
    // Calls the function directly, because run would pass the interpreter of the test home. The
    // import itself is in order, so the failure can come from nothing but starting the program,
    // and the message must name the path that was tried.
    auto not_started = evaluate_import(no_interpreter.home.paths, no_interpreter.staged, no_interpreter.staged.source_path,
                                       no_interpreter.home.script, "/nonexistent/python3");
    ASSERT_FALSE(not_started);
    EXPECT_EQ(not_started.error().message().rfind("Failed to execute skill-validator with /nonexistent/python3: ", 0), 0u)
        << not_started.error().message();
}
