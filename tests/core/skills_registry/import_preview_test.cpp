/*
 * Drives a skill import from preview to discard, each test in a temporary home of its own.
 * preview_import copies a package or archive into a fresh folder below installs_dir and hands back
 * a token, and from then on that token is the only handle: rename, reopen and discard all find the
 * staging on disk by it. A rename moves the staged folder and then evaluates it again, so code,
 * paths and conflict can change while the token stays. The command tests reach the same functions
 * through the dispatcher with JSON payloads.
 */
#include "skills_registry/import_preview.h"
#include "skills_registry/import_staging.h"

#include "dispatch/dispatcher.h"
#include "dispatch/skill_import_registration.h"
#include "import_fixture.h"
#include "skills_fixture.h"
#include "support/fake_app.h"
#include "support/temp_home.h"
#include "zip/zip_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;
using lumendesk::testing::zip::build_zip;
using lumendesk::testing::zip::stored_entry;

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a missing installs folder read as empty instead of throwing.
// Directory order is unspecified, so callers compare the size or a single element.
std::vector<fs::path> stagings(const SkillPaths& paths)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(paths.installs_dir, ec))
        found.push_back(entry.path());
    return found;
}

} // namespace

TEST(SkillCodeRule, CodesAreLowerCaseWordsJoinedBySingleSeparators)
{
    // "a-_b" passes while "a--b" and "a__b" below fail: a separator may not be repeated, but two
    // different ones may stand side by side.
    for (const std::string code : { "a", "my-skill", "my_skill", "skill2", "a-_b", "0" })
        EXPECT_TRUE(is_valid_skill_code(code)) << code;
    // The code becomes a folder name below `source`, so "a/b" and ".." matter as much as the
    // spelling cases. The escaped bytes are one UTF-8 letter, which shows that letters outside
    // ASCII are refused too.
    for (const std::string code : { "", "-a", "a-", "_a", "a_", "a--b", "a__b", "MySkill", "my.skill", "my skill", " my-skill",
                                    "my-skill ", "caf\xc3\xa9", "a/b", ".." })
        EXPECT_FALSE(is_valid_skill_code(code)) << code;
    EXPECT_EQ(invalid_skill_code_text("My Skill"), "Invalid skill code My Skill. Expected lowercase kebab-case");
}

TEST(ImportPreview, EveryPreviewMakesItsOwnStaging)
{
    // The same package is previewed twice in a row, so the second call may neither reuse nor
    // overwrite the first staging.
    ImportHome home;
    fs::path package = home.package("my-skill", skill_md("My Skill"));
    auto first = preview_import(home.app, home.paths, package);
    auto second = preview_import(home.app, home.paths, package);
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_NE(first->import_token, second->import_token);
    EXPECT_EQ(stagings(home.paths).size(), 2u);
    EXPECT_EQ(first->source_path, package.native());
    EXPECT_EQ(first->source_kind, "directory");
    // The code comes from the package folder's name, not from the title "My Skill" in SKILL.md.
    EXPECT_EQ(first->skill_code, "my-skill");
    EXPECT_EQ(first->staged_path, (home.paths.installs_dir / first->import_token / "source" / "my-skill").native());
    // The skills folders are made on the way.
    EXPECT_TRUE(fs::is_directory(home.paths.backups_dir));
}

TEST(ImportPreview, MissingValidatorFailsAfterTheStagingWasMade)
{
    ImportHome home;
    // The fixture installs the script in its constructor, so it has to be removed before the
    // preview runs.
    fs::remove(home.script);
    auto preview = preview_import(home.app, home.paths, home.package("my-skill", skill_md("My Skill")));
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message(), "Unable to locate skill-validator script");
    // The package was already copied when the validator was looked up, and the failure does not
    // remove the copy. The caller gets no token for it.
    EXPECT_EQ(stagings(home.paths).size(), 1u);
}

TEST(ImportRename, RenamedStagingIsEvaluatedAgainUnderItsNewCode)
{
    ImportHome home;
    // An installed skill with the same code is what makes the first preview report a conflict,
    // which the rename then has to clear.
    write_registry(home.paths, { registry_entry("my-skill") });
    auto preview = preview_import(home.app, home.paths, home.package("my-skill", skill_md("My Skill")));
    ASSERT_TRUE(preview) << preview.error().message();
    ASSERT_TRUE(preview->conflict);
    const fs::path source = home.paths.installs_dir / preview->import_token / "source";

    // The folder source/my-skill becomes source/my-skill-2, and the conflict check runs again with
    // the new code, which the registry does not hold.
    auto renamed = rename_staged_import(home.app, home.paths, preview->import_token, "my-skill-2");
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(renamed->import_token, preview->import_token);
    EXPECT_EQ(renamed->skill_code, "my-skill-2");
    EXPECT_EQ(renamed->skill_name, "My Skill"); // the package's files are untouched
    // Kind and source path are those open_staged_import gives for a token: the result describes
    // the staging, no longer the package the user picked.
    EXPECT_EQ(renamed->source_kind, "prepared");
    EXPECT_EQ(renamed->source_path, source.native());
    EXPECT_EQ(renamed->staged_path, (source / "my-skill-2").native());
    EXPECT_FALSE(renamed->conflict);
    EXPECT_FALSE(fs::exists(source / "my-skill"));

    // The token survives the first rename, and the second one starts from whatever folder now lies
    // in `source`.
    auto again = rename_staged_import(home.app, home.paths, preview->import_token, "third");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->staged_path, (source / "third").native());

    // Renaming to the current name is an error and not a quiet success, because the target folder
    // is the staged folder itself.
    auto same = rename_staged_import(home.app, home.paths, preview->import_token, "third");
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error().message(), "Target staged skill directory already exists: " + (source / "third").native());
}

TEST(ImportRename, SkillAtTheArchiveTopStaysReachableByItsToken)
{
    ImportHome home;
    fs::path archive = home.home.path() / "pkg.zip";
    // With SKILL.md at the top there is no package folder, so `source` itself is the skill root
    // and its name becomes the code "source".
    write_file(archive, build_zip({ stored_entry("SKILL.md", skill_md("Top")), stored_entry("scripts/run.py", "x") }));
    auto preview = preview_import(home.app, home.paths, archive);
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(preview->skill_code, "source");
    EXPECT_EQ(preview->source_kind, "zip");
    const fs::path source = home.paths.installs_dir / preview->import_token / "source";

    // The package's own sub-folder name does not clash with the new code.
    auto renamed = rename_staged_import(home.app, home.paths, preview->import_token, "scripts");
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(renamed->staged_path, (source / "scripts").native());
    // The whole content moved one level down: source/scripts/run.py is now
    // source/scripts/scripts/run.py. The outer `scripts` is the new code, the inner one the
    // package's own folder.
    EXPECT_EQ(read_file(source / "scripts" / "scripts" / "run.py"), "x");

    // Reopening looks at the disk again and finds the skill one level down. Had anything been left
    // beside it in `source`, such as a second folder, the root could no longer be told.
    auto reopened = open_staged_import(home.paths, preview->import_token);
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_EQ(reopened->skill_root, source / "scripts");

    // The skill now has a folder of its own, so this rename takes the ordinary case of moving one
    // child of `source` to another name.
    auto again = rename_staged_import(home.app, home.paths, preview->import_token, "top");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->skill_code, "top");
}

TEST(ImportRename, FailuresAreCheckedInOrder)
{
    ImportHome home;
    // Both arguments are bad here. The message names the code, so the code is checked before the
    // token is looked at.
    auto invalid = rename_staged_import(home.app, home.paths, "no/such token", "Bad");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message(), "Invalid skill code Bad. Expected lowercase kebab-case");

    // This token is well formed but has no folder, so the failure comes from reading the disk and
    // carries the system's own reason.
    auto missing = rename_staged_import(home.app, home.paths, "skill-import-20000101000000000", "good");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to read staged import source: No such file or directory");

    auto preview = preview_import(home.app, home.paths, home.package("my-skill", skill_md("My Skill")));
    ASSERT_TRUE(preview) << preview.error().message();
    // A taken target is reported while the validator is still in place, so this failure cannot be
    // mistaken for the one tested next.
    auto same = rename_staged_import(home.app, home.paths, preview->import_token, "my-skill");
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error().message(), "Target staged skill directory already exists: " + preview->staged_path);

    // Without the validator the rename still happens, and the token finds it.
    fs::remove(home.script);
    auto unvalidated = rename_staged_import(home.app, home.paths, preview->import_token, "renamed");
    ASSERT_FALSE(unvalidated);
    EXPECT_EQ(unvalidated.error().message(), "Unable to locate skill-validator script");
    // A caller that sees the rename fail must not assume the old folder name: the move came before
    // the evaluation and is not undone.
    auto reopened = open_staged_import(home.paths, preview->import_token);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->skill_root.filename(), "renamed");
}

TEST(ImportCommands, BodiesAreRegisteredWithTheirArguments)
{
    TempHome home;
    FakeApp app;
    // The runner calls the work at once on the same thread, so the answer is there when
    // `answers.only()` is read right after the dispatch.
    CommandDispatcher dispatcher { app, [](std::function<void()> work) { work(); } };
    register_skill_import_commands(dispatcher);
    auto call = [&](std::string_view name, const char* payload) {
        Answers answers;
        EXPECT_EQ(dispatcher.dispatch(name, Payload(Json::parse(payload)), { "main", "lumendesk://localhost/" }, answers.reply()),
                  DispatchOutcome::Handled);
        return answers.only();
    };
    // The code starts with a space, which gives two spaces in the message: the argument reaches
    // the check untrimmed.
    EXPECT_EQ(call("rename_skill_import_preview", R"({"importToken":"t","newSkillCode":" a"})"),
              "error: Invalid skill code  a. Expected lowercase kebab-case");
    // `rfind(text, 0) == 0` asks whether the answer starts with the text, which leaves the rest of
    // the message open.
    EXPECT_EQ(call("rename_skill_import_preview", R"({"importToken":"t"})").rfind(
                  "error: invalid args `newSkillCode` for command `rename_skill_import_preview`", 0),
              0u);
    const std::string missing = (home.path() / "nowhere").native();
    // The joined string is a temporary, but it lives until the end of the full expression, so its
    // `c_str()` stays valid during the call.
    EXPECT_EQ(call("preview_skill_import", (R"({"sourcePath":")" + missing + R"("})").c_str()),
              "error: Import source does not exist: " + missing);
}

TEST(ImportDiscard, APreviewThatWillNotBeInstalledDropsItsOwnStagingOnly)
{
    ImportHome home;
    fs::path package = home.package("my-skill", skill_md("My Skill"));
    auto kept = preview_import(home.app, home.paths, package);
    auto dropped = preview_import(home.app, home.paths, package);
    ASSERT_TRUE(kept && dropped);
    ASSERT_TRUE(discard_staged_import(home.paths, dropped->import_token));
    // Comparing the whole list proves both halves at once: the dropped staging is gone and the
    // kept one is the only folder left.
    EXPECT_EQ(stagings(home.paths), std::vector<fs::path> { home.paths.installs_dir / kept->import_token });
    EXPECT_TRUE(discard_staged_import(home.paths, dropped->import_token)) << "already gone is no failure";
    // Discarding removes the copy; the package it was made from stays.
    EXPECT_TRUE(fs::exists(package / "SKILL.md"));

    // Only an import staging's own folder, by a plain name.
    fs::create_directories(home.paths.installs_dir / "skill-remote-download-20260101000000000");
    // Joined to the installs folder, "" and "." would name that folder itself and ".." its parent.
    // "skill-import-1/.." has the right prefix yet leads back to the installs folder, so the
    // prefix alone is not enough. The download folder exists, so its refusal is about the name and
    // not about a missing folder.
    for (std::string token : { "", ".", "..", "../skills", "skill-import-1/..", "skill-remote-download-20260101000000000", "notes" }) {
        auto refused = discard_staged_import(home.paths, token);
        ASSERT_FALSE(refused) << token;
        EXPECT_EQ(refused.error().message(), "Invalid import token: " + token);
    }
    EXPECT_TRUE(fs::exists(home.paths.installs_dir / "skill-remote-download-20260101000000000"));
    EXPECT_TRUE(fs::exists(home.paths.skills_dir));
}

TEST(ImportDiscard, TheStagingsOfARunAreFoundByTheirNames)
{
    ImportHome home;
    const fs::path& installs = home.paths.installs_dir;
    // Listing accepts both kinds of staging name, while discarding by token takes the import kind
    // only. The third folder has neither prefix and must be left out.
    for (const char* folder : { "skill-import-20260101000000000", "skill-remote-download-20260101000000000", "someone's folder" })
        fs::create_directories(installs / folder / "source");
    write_file(installs / "skill-import-20260101000000001", "a file, not a staging");
    fs::create_directories(home.home.path() / "elsewhere");
    // The link has a matching name and leads to a folder, so a test that follows links would list
    // it. Only real folders count, as with the plain file above.
    fs::create_directory_symlink(home.home.path() / "elsewhere", installs / "skill-import-20260101000000002");
    auto found = list_stagings(installs);
    // Directory order is unspecified, so the result is sorted before it is compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<fs::path> { installs / "skill-import-20260101000000000", installs / "skill-remote-download-20260101000000000" }));
    // A home where nothing was staged yet gives an empty list and no error.
    EXPECT_EQ(list_stagings(home.home.path() / "no such folder"), std::vector<fs::path> {});
}

TEST(ImportDiscard, TheCommandTakesTheTokenAndAnswersNull)
{
    TempHome home;
    FakeApp app;
    CommandDispatcher dispatcher { app, [](std::function<void()> work) { work(); } };
    register_skill_import_commands(dispatcher);
    auto call = [&](const char* payload) {
        Answers answers;
        EXPECT_EQ(dispatcher.dispatch("discard_skill_import_preview", Payload(Json::parse(payload)), { "main", "lumendesk://localhost/" },
                                      answers.reply()),
                  DispatchOutcome::Handled);
        return answers.only();
    };
    // Nothing was staged under this token. A discard with nothing to remove still succeeds, and a
    // success without a value is answered as JSON null.
    EXPECT_EQ(call(R"({"importToken":"skill-import-20260101000000000"})"), "null");
    EXPECT_EQ(call(R"({"importToken":"../x"})"), "error: Invalid import token: ../x");
    // A missing argument is reported by the dispatch layer under its JSON name, before any token
    // check.
    EXPECT_EQ(call(R"({})").rfind("error: invalid args `importToken` for command `discard_skill_import_preview`", 0), 0u);
}
