/*
 * Checks how an import source, a folder or a .zip file, becomes a staging folder below
 * installs_dir and how that staging is found again by its token. stage_import_source first refuses
 * sources that do not exist or that contain the staging area, then makes a folder named after the
 * clock, and only then decides the kind and copies or extracts into its `source` subfolder.
 * Failures after that point leave what was written so far, so many tests look at the disk as well
 * as the message. The skill root is searched last, with different rules for folders and archives.
 */
#include "skills_registry/import_staging.h"

#include "common/clock.h"
#include "import_fixture.h"
#include "skills_fixture.h"
#include "support/temp_home.h"
#include "zip/zip_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;
using lumendesk::testing::zip::build_zip;
using lumendesk::testing::zip::RawEntry;
using lumendesk::testing::zip::stored_entry;

namespace fs = std::filesystem;

namespace {

const std::string NOT_FOUND_TEXT = std::string(SKILL_ROOT_NOT_FOUND);

// Calls the staging step directly, without the validator or registry that a preview needs. Each
// instance owns a fresh home, so tests that count stagings make a new one per row, while several
// `stage` calls on one instance share an installs folder.
struct Stager {
    ImportHome home;

    fs::path write_zip(const std::string& name, const std::vector<RawEntry>& entries) const
    {
        fs::path file = home.home.path() / "downloads" / name;
        write_file(file, build_zip(entries));
        return file;
    }

    Result<StagedImport> stage(const fs::path& source, const ImportLimits& limits = {}) const
    {
        return stage_import_source(home.paths.installs_dir, source, limits);
    }

    // A missing installs folder counts as empty, so "no staging" holds whether or not the folder
    // itself was made.
    std::vector<fs::path> stagings() const
    {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(home.paths.installs_dir, ec))
            found.push_back(entry.path());
        return found;
    }

    // The only staging folder's `source` folder.
    fs::path only_source() const
    {
        auto all = stagings();
        // ASSERT macros cannot be used in a function that returns a value, so a wrong count is
        // only recorded here. The check for an empty list on the next line then keeps `front()`
        // from being called on an empty vector.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? fs::path() : all.front() / "source";
    }
};

// Gives sorted paths relative to the folder, with a slash after folders, such as "my-skill/" and
// "my-skill/SKILL.md", so that one comparison covers names, kinds and nesting. A link left in the
// tree would be listed as well, and a missing folder gives an empty list.
std::vector<std::string> listing(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it)
        names.push_back(fs::relative(it->path(), folder).generic_string() + (it->is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ImportPathRule, NamesThatStayInsideAreNormalisedAndOthersRefused)
{
    struct Row {
        std::string name;
        std::optional<std::string> relative; // none: refused
    };
    // What counts is whether the path climbs above its start at some point. "a/b/../../c" goes two
    // down and two up and ends as "c", while "a/../../x.txt" goes one down and two up and is
    // refused. Backslashes are separators on every platform, and a drive prefix is refused even
    // without a slash after it. The last row is built with its length, since a plain literal would
    // end at the NUL.
    const std::vector<Row> rows = {
        { "x.txt", "x.txt" },
        { "a/b/c.txt", "a/b/c.txt" },
        { "a/../x.txt", "x.txt" },
        { "./a/./b", "a/b" },
        { "a\\b.txt", "a/b.txt" },
        { "dir/", "dir" },
        { "a/b/../../c", "c" },
        { "../x.txt", std::nullopt },
        { "a/../../x.txt", std::nullopt },
        { "a\\..\\..\\x.txt", std::nullopt },
        { "/x.txt", std::nullopt },
        { "\\x.txt", std::nullopt },
        { "//server/share/x.txt", std::nullopt },
        { "\\\\server\\share\\x.txt", std::nullopt },
        { "C:/x.txt", std::nullopt },
        { "c:x.txt", std::nullopt },
        { "..", std::nullopt },
        { std::string("a\0b", 3), std::nullopt },
    };
    for (const auto& row : rows) {
        auto relative = zip_entry_path(row.name);
        // Compared first and fatally, so that `*row.relative` below is read only when both sides
        // hold a value.
        ASSERT_EQ(relative.has_value(), row.relative.has_value()) << row.name;
        if (relative) {
            EXPECT_EQ(relative->native(), *row.relative) << row.name;
        }
    }
}

TEST(ImportStaging, SourceKindIsDecidedByFolderOrZipExtension)
{
    struct Row {
        std::string name;
        bool folder;
        std::string outcome; // kind, or the start of the error
    };
    // The folder named "pkg.zip" shows that being a folder outranks the extension. The extension
    // of "pkg.tar.gz" is ".gz", and ".zip" is by the rules of std::filesystem a file name without
    // an extension, so both are refused.
    const std::vector<Row> rows = {
        { "pkg.ZIP", false, "zip" },
        { "pkg.zip", false, "zip" },
        { "pkg.zip", true, "directory" },
        { "pkg.tar.gz", false, "Unsupported import source " },
        { "pkg", false, "Unsupported import source " },
        { ".zip", false, "Unsupported import source " },
    };
    // A new home for each row, because the failure branch expects exactly one staging.
    for (const auto& row : rows) {
        Stager stager;
        fs::path source = stager.home.home.path() / "picked" / row.name;
        if (row.folder)
            write_file(source / "SKILL.md", skill_md("pkg"));
        else
            write_file(source, build_zip({ stored_entry("SKILL.md", skill_md("pkg")) }));
        auto staged = stager.stage(source);
        // Both outcomes share the loop. A row that should have failed is caught here, since its
        // expected text is no source kind, and one that should have succeeded is caught by the
        // last comparison in the failure branch.
        if (staged) {
            EXPECT_EQ(staged->source_kind, row.outcome) << row.name;
            EXPECT_EQ(staged->source_path, source);
            EXPECT_EQ(staged->import_token, staged->staging_dir.filename().native());
            EXPECT_EQ(staged->import_token.rfind("skill-import-", 0), 0u);
            // The 17 digits are date, time and milliseconds: 8 + 6 + 3, as in 20260615192100123.
            EXPECT_EQ(staged->import_token.size(), std::string("skill-import-").size() + 17);
            continue;
        }
        EXPECT_EQ(staged.error().message(),
                  "Unsupported import source " + source.native() + ". Only directories and .zip files are supported")
            << row.name;
        EXPECT_EQ(row.outcome, "Unsupported import source ") << row.name << ": " << staged.error().message();
        // The staging folder was made before the kind was known, and stays empty.
        auto all = stager.stagings();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(fs::is_empty(all.front()));
    }
}

TEST(ImportStaging, MissingSourceLeavesNoStaging)
{
    Stager stager;
    fs::path missing = stager.home.home.path() / "nowhere";
    auto staged = stager.stage(missing);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message(), "Import source does not exist: " + missing.native());
    // Cut at its NUL the path would name an existing folder.
    const fs::path cut = stager.home.package("my-skill", skill_md("my-skill")).native() + std::string("\0x", 2);
    // The suffix is built with its length so that the NUL stays in the path. System calls stop at
    // a NUL and would find the real package, so the path has to be refused before it gets there.
    EXPECT_EQ(stager.stage(cut).error().message().rfind("Import source does not exist: ", 0), 0u);
    // Existence is checked before the staging is made, unlike the source kind, which leaves an
    // empty staging when it is refused.
    EXPECT_TRUE(stager.stagings().empty());
}

TEST(ImportStaging, FolderIsCopiedWholeUnderItsOwnNameWithoutItsLinks)
{
    Stager stager;
    fs::path secret = stager.home.home.path() / ".ssh" / "id_rsa";
    // The file lies outside the package and is reachable only through links, so following one
    // would copy foreign data into the staging.
    write_file(secret, "PRIVATE KEY");
    fs::path package = stager.home.package("my-skill", skill_md("my-skill"));
    write_file(package / ".hidden", "h");
    write_file(package / "scripts" / "run.py", "print(1)");
    // One link to a file and one to a folder, since a copy meets them in different ways: the first
    // could be read as a file, the second walked into.
    fs::create_symlink(secret, package / "scripts" / "key");
    fs::create_directory_symlink(stager.home.home.path() / ".ssh", package / "ssh-folder");

    // A trailing separator does not change the folder's name.
    auto staged = stager.stage(package.native() + "/");
    ASSERT_TRUE(staged) << staged.error().message();
    EXPECT_EQ(staged->source_kind, "directory");
    // The name of a path with a trailing slash is empty in std::filesystem, so the folder name
    // must be taken after dropping the slash. Otherwise the files would land in `source` directly.
    EXPECT_EQ(staged->skill_root, staged->staging_dir / "source" / "my-skill");
    // The full listing shows that hidden files are copied and that neither link left a file, a
    // folder or a link behind.
    EXPECT_EQ(listing(staged->staging_dir),
              (std::vector<std::string> { "source/", "source/my-skill/", "source/my-skill/.hidden", "source/my-skill/SKILL.md",
                                          "source/my-skill/scripts/", "source/my-skill/scripts/run.py" }));
    // The size is asserted first because the next line indexes both elements. The paths begin with
    // the package folder's name, as below `source`, and the order of the walk is not fixed, hence
    // the sort.
    ASSERT_EQ(staged->skipped_links.size(), 2u);
    std::vector<std::string> skipped = { staged->skipped_links[0].path, staged->skipped_links[1].path };
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string> { "my-skill/scripts/key", "my-skill/ssh-folder" }));
    // Each skipped link also keeps where it pointed, so that it can be reported.
    for (const auto& link : staged->skipped_links)
        EXPECT_FALSE(link.target.empty());
}

TEST(ImportStaging, FolderLayoutsAndTheirSkillRoots)
{
    Stager stager;
    // SKILL.md only one level down: the folder itself is the skill root or nothing.
    fs::path nested = stager.home.home.path() / "packages" / "outer";
    // A picked folder must hold SKILL.md itself. An archive may have it inside its single top
    // folder, but that search is not made here.
    write_file(nested / "inner" / "SKILL.md", skill_md("inner"));
    auto staged = stager.stage(nested);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message(), NOT_FOUND_TEXT);

    // A path ending in ".." names no folder.
    fs::create_directories(stager.home.home.path() / "a" / "b");
    fs::path dotted = stager.home.home.path() / "a" / "b" / "..";
    auto unnamed = stager.stage(dotted);
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().message(), "Failed to determine import directory name for " + dotted.native());
}

TEST(ImportStaging, FolderHoldingTheStagingAreaIsRefusedBeforeAnythingIsMade)
{
    // Three ancestors of the installs folder, from near to far. The staging lies inside the folder
    // to copy, so a recursive copy would run into its own output.
    for (const char* which : { "home", "data", "root" }) {
        Stager stager;
        // With the installs folder in place, the empty list at the end means that no staging was
        // made, and not just that its parent is missing.
        fs::create_directories(stager.home.paths.installs_dir);
        // Makes the home pass as a skill folder, so that in the "home" row only the containment
        // rule can refuse it.
        write_file(stager.home.home.path() / "SKILL.md", skill_md("home"));
        fs::path source = std::string(which) == "home" ? stager.home.home.path()
            : std::string(which) == "data"             ? stager.home.paths.root
                                                       : fs::path("/");
        auto staged = stager.stage(source);
        ASSERT_FALSE(staged) << which;
        EXPECT_EQ(staged.error().message(), "Import source " + source.native()
                      + " contains the data folder where imports are staged. Choose the skill's own folder");
        EXPECT_TRUE(stager.stagings().empty()) << which;
    }
}

TEST(ImportStaging, StagingsOfOneMillisecondGetTheirOwnFolders)
{
    // A stopped clock, and one that creeps on a few nanoseconds a reading
    // (a real one between two attempts): either way each staging takes the
    // next free millisecond at once.
    const TimePoint start = TimePoint(std::chrono::milliseconds(1781551260123));
    for (std::chrono::nanoseconds step : { std::chrono::nanoseconds(0), std::chrono::nanoseconds(50) }) {
        TimePoint clock = start;
        // The lambda holds references to `clock` and `step`, which live only for this pass of the
        // loop. Each reading moves the time on by `step`: by nothing in the first pass, by 50 ns
        // in the second, far too little to reach the next millisecond.
        set_clock_for_testing([&] { return clock += step; });
        Stager stager;
        fs::path package = stager.home.package("my-skill", skill_md("my-skill"));
        auto first = stager.stage(package);
        auto second = stager.stage(package);
        auto third = stager.stage(package);
        // Must come before the assertion: a failing ASSERT leaves the function at once, and the
        // installed clock would then refer to dead variables in later tests.
        reset_clock_for_testing();
        // gtest evaluates the streamed message only when the check fails, so `error()` is called
        // only on a result that has one. The nested choice picks the first failed staging.
        ASSERT_TRUE(first && second && third) << "clock step " << step.count() << " ns: "
                                              << (!first ? first : !second ? second : third).error().message();
        // 1781551260123 ms is 2026-06-15 19:21:00.123 UTC. The name ending in 123 is free for the
        // first staging, the second finds it taken and moves to 124, and the third to 125.
        EXPECT_EQ(first->import_token, "skill-import-20260615192100123");
        EXPECT_EQ(second->import_token, "skill-import-20260615192100124");
        EXPECT_EQ(third->import_token, "skill-import-20260615192100125");
        EXPECT_EQ(stager.stagings().size(), 3u);
    }
}

TEST(ImportStaging, ZipLayoutsAndTheirSkillRoots)
{
    struct Row {
        std::string label;
        std::vector<RawEntry> entries;
        std::string root; // relative to source; empty: the skill-root failure
    };
    // SKILL.md at the top wins whatever lies beside it. Without it there must be exactly one top
    // folder, holding SKILL.md directly: loose files beside it do not matter, a second folder
    // does, even one that an archiver added. An archive without entries is read without error and
    // fails at this same step.
    const std::vector<Row> rows = {
        { "SKILL.md at the top, beside folders",
          { stored_entry("SKILL.md", "x"), stored_entry("one/a.txt", "a"), stored_entry("two/b.txt", "b") }, "." },
        { "one top folder beside loose files",
          { stored_entry("README", "r"), stored_entry("my-skill/", ""), stored_entry("my-skill/SKILL.md", "x") }, "my-skill" },
        { "a second top folder from an archiver",
          { stored_entry("my-skill/SKILL.md", "x"), stored_entry("__MACOSX/my-skill/._SKILL.md", "m") }, "" },
        { "the only folder lacks SKILL.md", { stored_entry("my-skill/readme.md", "x") }, "" },
        { "SKILL.md two levels down", { stored_entry("a/b/SKILL.md", "x") }, "" },
        { "no entries", {}, "" },
    };
    for (const auto& row : rows) {
        Stager stager;
        auto staged = stager.stage(stager.write_zip("pkg.zip", row.entries));
        if (row.root.empty()) {
            ASSERT_FALSE(staged) << row.label;
            EXPECT_EQ(staged.error().message(), NOT_FOUND_TEXT) << row.label;
            continue;
        }
        ASSERT_TRUE(staged) << row.label << ": " << staged.error().message();
        const fs::path source = staged->staging_dir / "source";
        // Paths are compared by their text, and `source / "."` is not equal to `source`, so the
        // top case is handled apart.
        EXPECT_EQ(staged->skill_root, row.root == "." ? source : source / row.root) << row.label;
    }
}

TEST(ImportStaging, ZipEntriesAreWrittenInOrderUntilOneIsRefused)
{
    Stager stager;
    // Same name as the first entry but other content, to show that writing over an earlier entry
    // is allowed.
    auto later = stored_entry("my-skill/SKILL.md", "second");
    auto staged = stager.stage(stager.write_zip(
        "pkg.zip", { stored_entry("my-skill/SKILL.md", "first"), stored_entry("my-skill\\docs\\a.md", "a"),
                     stored_entry("my-skill/x/../b.md", "b"), later, stored_entry("my-skill/empty/", "") }));
    ASSERT_TRUE(staged) << staged.error().message();
    // The backslash name became nested folders, and "my-skill/x/../b.md" was normalised before
    // anything was made, so no folder `x` appears. The folder entry leaves an empty folder.
    EXPECT_EQ(listing(staged->staging_dir / "source"),
              (std::vector<std::string> { "my-skill/", "my-skill/SKILL.md", "my-skill/b.md", "my-skill/docs/",
                                          "my-skill/docs/a.md", "my-skill/empty/" }));
    EXPECT_EQ(read_file(staged->skill_root / "SKILL.md"), "second"); // the later entry of one name wins

    // The refused entry stands second on purpose. Names are checked one entry at a time, so
    // early.txt is already written when the failure comes and is not removed.
    for (const std::string bad : { "../x.txt", "/x.txt", "C:/x.txt", "a/../../x.txt" }) {
        Stager refused;
        auto result = refused.stage(refused.write_zip("pkg.zip", { stored_entry("early.txt", "e"), stored_entry(bad, "x") }));
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().message(), "Zip entry contains an invalid path: " + bad);
        EXPECT_EQ(listing(refused.only_source()), std::vector<std::string> { "early.txt" }) << bad;
        EXPECT_FALSE(fs::exists(refused.home.home.path() / "x.txt"));
    }
}

TEST(ImportStaging, ZipReaderFailuresCarryTheirStepAndReason)
{
    RawEntry encrypted = stored_entry("SKILL.md", "x");
    // Bit 0 of the flags marks an entry as encrypted in the zip format.
    encrypted.flags = 1;
    RawEntry imploded = stored_entry("SKILL.md", "x");
    imploded.method = 6;
    RawEntry bad_crc = stored_entry("my-skill/SKILL.md", "data");
    // Flipping one bit of the stored checksum leaves the data readable but no longer matching.
    bad_crc.crc ^= 1;
    struct Row {
        std::string label;
        std::string bytes;
        std::string message; // {zip} stands for the archive's path
    };
    // The wording tells the step. An entry that cannot be opened is named by its position, counted
    // from 0, so the encrypted second entry is "entry 1". A wrong checksum shows only once the
    // data has been read, and that message uses the entry's name.
    const std::vector<Row> rows = {
        { "encrypted", build_zip({ stored_entry("a.txt", "a"), encrypted }),
          "Failed to read zip entry 1: unsupported Zip archive: Password required to decrypt file" },
        { "imploded", build_zip({ imploded }), "Failed to read zip entry 0: unsupported Zip archive: Compression method not supported" },
        { "bad checksum", build_zip({ bad_crc }), "Failed to extract zip entry my-skill/SKILL.md: Invalid checksum" },
        { "not a zip", "just some text, no archive here", "Failed to read zip archive {zip}: invalid Zip archive: " },
    };
    for (const auto& row : rows) {
        Stager stager;
        fs::path archive = stager.home.home.path() / "pkg.zip";
        write_file(archive, row.bytes);
        auto staged = stager.stage(archive);
        ASSERT_FALSE(staged) << row.label;
        std::string expected = row.message;
        // The archive path differs per run, so it is put in here; 5 is the length of the
        // placeholder.
        if (auto at = expected.find("{zip}"); at != std::string::npos)
            expected.replace(at, 5, archive.native());
        // Only the start is compared, which leaves the zip reader's closing detail open in the
        // last row.
        EXPECT_EQ(staged.error().message().substr(0, expected.size()), expected) << row.label;
        // The `source` folder is made before the archive is opened, so it is there even when the
        // file is no zip at all.
        EXPECT_TRUE(fs::is_directory(stager.only_source())) << row.label;
    }
}

TEST(ImportStaging, ExtractionStopsAtTheEntryAndSizeLimits)
{
    Stager stager;
    // Three entries of 10 bytes, 30 in all, so each limit below can be met exactly or missed by a
    // known amount.
    const std::vector<RawEntry> entries = { stored_entry("a/SKILL.md", "0123456789"), stored_entry("a/b.txt", "0123456789"),
                                            stored_entry("a/c.txt", "0123456789") };
    fs::path archive = stager.write_zip("pkg.zip", entries);

    // Three entries against a limit of two: the archive is refused as a whole when it is read,
    // before an entry is extracted.
    auto too_many = stager.stage(archive, { .max_entries = 2, .max_extracted_bytes = 1000 });
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().message(),
              "Failed to read zip archive " + archive.native() + ": unsupported Zip archive: The archive has more entries than allowed");

    // The sum runs over all entries: 10 and 20 bytes fit, and the third entry would bring it to
    // 30, above 25. That is why c.txt is named.
    auto too_large = stager.stage(archive, { .max_entries = 10, .max_extracted_bytes = 25 });
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().message(),
              "Failed to extract zip entry a/c.txt: The extracted data exceeds the import limit of 25 bytes");
    // What was written before the limit stays, as after any other failure.
    auto all = stager.stagings();
    // One staging from each failed call. Only the second got as far as writing, and the order of
    // the list is not fixed, so the loop looks for b.txt in both.
    ASSERT_EQ(all.size(), 2u);
    bool found_partial = false;
    for (const auto& dir : all)
        found_partial = found_partial || fs::exists(dir / "source" / "a" / "b.txt");
    EXPECT_TRUE(found_partial);

    // Both limits are inclusive: exactly 3 entries and exactly 30 bytes still pass.
    auto exact = stager.stage(archive, { .max_entries = 3, .max_extracted_bytes = 30 });
    EXPECT_TRUE(exact) << exact.error().message();
}

TEST(ImportStaging, ReopeningByTokenFindsTheStagingOrRefusesTheToken)
{
    Stager stager;
    auto staged = stager.stage(stager.home.package("my-skill", skill_md("my-skill")));
    ASSERT_TRUE(staged);

    auto reopened = open_staged_import(stager.home.paths, staged->import_token);
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_EQ(reopened->import_token, staged->import_token);
    // A staging does not record where it came from, so a reopened one has the kind "prepared" and
    // its own `source` folder as the source path.
    EXPECT_EQ(reopened->source_kind, "prepared");
    EXPECT_EQ(reopened->source_path, staged->staging_dir / "source");
    EXPECT_EQ(reopened->staging_dir, staged->staging_dir);
    // The skill root is searched again on disk and must come out the same as when the package was
    // staged.
    EXPECT_EQ(reopened->skill_root, staged->skill_root);

    // A well-formed token without a folder passes the text check and fails on reading, so its
    // message differs from the refusals below.
    auto missing = open_staged_import(stager.home.paths, "skill-import-20000101000000000");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to read staged import source: No such file or directory");

    // A staging that such a token would reach exists, yet the token is
    // refused on its text alone.
    write_file(stager.home.paths.installs_dir / "x" / "y" / "source" / "SKILL.md", "x");
    write_file(stager.home.paths.root / "tmp" / "source" / "SKILL.md", "x");
    // A token must be one plain folder name, so separators of both styles, a colon and the dot
    // names are refused. The last one is built with its length to keep the NUL, at which a system
    // call would cut it to "x", a folder that exists here.
    for (const std::string& token : std::vector<std::string> { "", ".", "..", "x/y", "x\\y", "x:y", std::string("x\0", 2) }) {
        auto refused = open_staged_import(stager.home.paths, token);
        ASSERT_FALSE(refused) << token;
        EXPECT_EQ(refused.error().message().rfind("Invalid import token: ", 0), 0u) << refused.error().message();
    }
}
