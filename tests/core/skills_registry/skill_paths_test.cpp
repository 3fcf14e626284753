/*
 * Checks the path layout and the file helpers that the skill registry rests on: creating the
 * folders, storing paths relative to the home folder, reading JSON, copying a tree and moving a
 * folder. The tests that touch the disk work in a temporary home of their own and compare error
 * messages or codes as well as the resulting files. For the copy and move helpers a true result
 * means failure, so their successful calls are checked with ASSERT_FALSE or EXPECT_FALSE.
 */
#include "skills_registry/skill_paths.h"

#include "common/rename_no_replace.h"
#include "skills_registry/skill_files.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

TEST(SkillPaths, LayoutBelowTheDataFolder)
{
    SkillPaths paths = skill_paths("/home/ann");
    EXPECT_EQ(paths.root, "/home/ann/.lumendesk");
    EXPECT_EQ(paths.skills_dir, "/home/ann/.lumendesk/skills");
    EXPECT_EQ(paths.inactive_skills_dir, "/home/ann/.lumendesk/inactive-skills");
    EXPECT_EQ(paths.backups_dir, "/home/ann/.lumendesk/skills-backups");
    // This folder lies two levels below the root, so creating it needs "tmp" first. The failure
    // case of the next test blocks it there.
    EXPECT_EQ(paths.installs_dir, "/home/ann/.lumendesk/tmp/skill-installs");
    EXPECT_EQ(paths.logs_dir, "/home/ann/.lumendesk/logs");
    EXPECT_EQ(paths.registry_file, "/home/ann/.lumendesk/skills-registry.json");
    EXPECT_EQ(paths.transaction_log, "/home/ann/.lumendesk/logs/skill-transactions.log");
    EXPECT_EQ(paths.seed_state_file, "/home/ann/.lumendesk/builtin-seed-state.json");
}

TEST(SkillPaths, EnsureCreatesTheFoldersAndNamesTheOneThatFailed)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    ASSERT_TRUE(ensure_skill_dirs(paths));
    for (const auto& folder : { paths.skills_dir, paths.inactive_skills_dir, paths.backups_dir, paths.installs_dir, paths.logs_dir })
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    // A second call must accept folders that already exist and leave their contents alone.
    write_file(paths.skills_dir / "a" / "SKILL.md", "kept");
    ASSERT_TRUE(ensure_skill_dirs(paths));
    EXPECT_EQ(read_file(paths.skills_dir / "a" / "SKILL.md"), "kept");

    fs::remove_all(paths.root);
    // With a plain file named "tmp", the installs folder below it cannot be created, while its
    // neighbours still can.
    write_file(paths.root / "tmp", "a file where a folder belongs");
    auto failed = ensure_skill_dirs(paths);
    ASSERT_FALSE(failed);
    // Only the start of the message is compared, as the rest is the system's reason.
    EXPECT_EQ(failed.error().message().rfind("Failed to create " + paths.installs_dir.string() + ": ", 0), 0u)
        << failed.error().message();
    // Folders are made one after another up to the first failure: backups comes before installs
    // and exists, logs comes after it and does not.
    EXPECT_TRUE(fs::is_directory(paths.backups_dir));
    EXPECT_FALSE(fs::exists(paths.logs_dir));
}

TEST(SkillPaths, HomeRelativeFormRoundTrips)
{
    TempHome home;
    fs::path base = home.path();
    struct Row { fs::path path; std::string stored; };
    // The home folder itself is stored as "~/", not "~". The third row is a sibling whose name
    // merely begins with the home path; a plain text comparison of prefixes would wrongly shorten
    // it, so it has to stay absolute.
    const Row rows[] = {
        { base, "~/" },
        { base / ".lumendesk/skills/x", "~/.lumendesk/skills/x" },
        { fs::path(base.string() + "2") / "x", base.string() + "2/x" },
        { "/elsewhere/skill", "/elsewhere/skill" },
        { base / "bad\xFFname", "~/bad\xEF\xBF\xBDname" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(home_relative_path(row.path, base), row.stored) << row.path;
        // The byte 0xFF is not valid UTF-8 and is stored as U+FFFD (EF BF BD). The original byte
        // is lost, so that row cannot be expanded back to its path.
        if (row.stored.find("\xEF\xBF\xBD") == std::string::npos) {
            // expand_home_path is given no home folder, so the round trip holds because the
            // process's home is the temporary one here.
            EXPECT_EQ(expand_home_path(row.stored).value(), row.path) << row.stored;
        }
    }
    // A trailing slash on the home path must not change the result.
    EXPECT_EQ(home_relative_path(base / "x", base.string() + "/"), "~/x");
    // Only a leading "~/" is expanded. A bare "~" and the backslash form come back unchanged.
    EXPECT_EQ(expand_home_path("~").value(), fs::path("~"));
    EXPECT_EQ(expand_home_path("~\\x").value(), fs::path("~\\x"));
    // An absolute path must come back even when there is no HOME to look up.
    unsetenv("HOME");
    EXPECT_EQ(expand_home_path("/plain").value(), fs::path("/plain"));
}

TEST(SkillFiles, ReadJsonFileSeparatesReadAndParseFaults)
{
    TempHome home;
    fs::path file = home.path() / "value.json";
    struct Row { std::string bytes; std::string message; };
    // Invalid UTF-8 counts as a read fault and is found before any parsing: C3 opens a two-byte
    // sequence, and 28 cannot continue it. The other rows are parse faults. Columns count from 1,
    // so in "{} {}" the second value starts at column 4. A byte order mark is not skipped.
    const Row rows[] = {
        { "", "Failed to parse " + file.string() + ": EOF while parsing a value at line 1 column 0" },
        { "\xEF\xBB\xBF{}", "Failed to parse " + file.string() + ": expected value at line 1 column 1" },
        { "{} {}", "Failed to parse " + file.string() + ": trailing characters at line 1 column 4" },
        { "\"\xC3\x28\"", "Failed to read " + file.string() + ": file is not valid UTF-8" },
    };
    for (const auto& row : rows) {
        write_file(file, row.bytes);
        auto value = read_json_file(file);
        ASSERT_FALSE(value) << row.bytes;
        EXPECT_EQ(value.error().message(), row.message);
    }
    // Surrounding white space is accepted. Of the two "b" values the last one wins, and the keys
    // are written out in sorted order.
    write_file(file, " {\"b\":1,\"a\":{},\"b\":2}\n");
    EXPECT_EQ(json_compact(read_json_file(file).value()), "{\"a\":{},\"b\":2}");
    EXPECT_EQ(read_json_file(home.path() / "none.json").error().message(),
              "Failed to read " + (home.path() / "none.json").string() + ": No such file or directory");
}

TEST(SkillFiles, CopyMergesReplacesFilesAndNeverDescendsLinks)
{
    TempHome home;
    fs::path source = home.path() / "source";
    fs::path outside = home.path() / "outside";
    write_file(source / "SKILL.md", "new");
    write_file(source / ".git" / "HEAD", "ref");
    fs::create_directories(source / "empty");
    write_file(outside / "secret.txt", "outside");
    // A link to a file is followed: the target gets an ordinary file with the linked content, as
    // checked below.
    fs::create_symlink(outside / "secret.txt", source / "linked-file");

    fs::path target = home.path() / "target";
    write_file(target / "SKILL.md", "old");
    write_file(target / "extra.txt", "stays");
    // The target already exists, so the two trees are merged: files with the same name are
    // replaced and files found only in the target stay.
    ASSERT_FALSE(copy_dir_recursive(source, target));
    EXPECT_EQ(read_file(target / "SKILL.md"), "new");
    EXPECT_EQ(read_file(target / "extra.txt"), "stays");
    // Names that begin with a dot are copied like the others.
    EXPECT_EQ(read_file(target / ".git" / "HEAD"), "ref");
    EXPECT_TRUE(fs::is_directory(target / "empty"));
    EXPECT_EQ(read_file(target / "linked-file"), "outside");
    EXPECT_FALSE(fs::is_symlink(target / "linked-file"));

    // A link to a folder goes through the file copy, which refuses a folder:
    // the copy fails instead of walking into the link's target.
    fs::create_directory_symlink(outside, source / "linked-folder");
    EXPECT_TRUE(copy_dir_recursive(source, home.path() / "second"));
    EXPECT_FALSE(fs::exists(home.path() / "second" / "linked-folder" / "secret.txt"));

    // Missing parents of the target are created, and an empty source still yields a folder.
    ASSERT_FALSE(copy_dir_recursive(source / "empty", home.path() / "fresh" / "copy"));
    EXPECT_TRUE(fs::is_directory(home.path() / "fresh" / "copy"));
    EXPECT_TRUE(copy_dir_recursive(home.path() / "missing", home.path() / "to"));
}

TEST(SkillFiles, MoveNeverReplacesAnExistingFolder)
{
    TempHome home;
    fs::path from = home.path() / "skills" / "a";
    write_file(from / "SKILL.md", "a");
    fs::path to = home.path() / "inactive-skills" / "a";
    // An empty folder is the telling case: a plain POSIX rename would replace it without an error,
    // so the refusal has to come from rename_no_replace.
    fs::create_directories(to);
    EXPECT_EQ(rename_no_replace(from, to), std::make_error_code(std::errc::file_exists));
    EXPECT_TRUE(fs::exists(from / "SKILL.md"));
    // Deletes just the empty folder. Its parent stays, which the rename needs.
    fs::remove(to);
    EXPECT_FALSE(rename_no_replace(from, to));
    EXPECT_EQ(read_file(to / "SKILL.md"), "a");
    EXPECT_FALSE(fs::exists(from));
}
