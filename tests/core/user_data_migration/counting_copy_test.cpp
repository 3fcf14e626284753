/*
 * Exercises copy_path_counting and stat_path_counts on real files and folders in a temporary home.
 * A copy returns the number of files and bytes found at the target afterwards, not the amount it
 * moved, and several tests depend on that difference. The rest covers the two modes for files that
 * already exist, links and link cycles, and the wording of errors. The failure tests also look at
 * what is left on disk.
 */
#include "user_data_migration/counting_copy.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with an empty home.
class CountingCopy : public ::testing::Test {
protected:
    fs::path at(const std::string& relative) const { return home.path() / relative; }

    // Lists what lies below a folder as relative names, with a slash after folders. The set makes
    // the order of the listing irrelevant. fs::relative resolves links, so a link left in a copy
    // would appear under the path of its target.
    std::set<std::string> tree(const fs::path& root) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            names.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
        return names;
    }

    TempHome home;
};

PathCounts counts_of(const Result<std::optional<PathCounts>>& result)
{
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    // An error or a missing source becomes a count that no test expects, so the comparison fails
    // without dereferencing an empty result.
    if (!result || !result->has_value())
        return { 999, 999 };
    return **result;
}

} // namespace

TEST_F(CountingCopy, MissingSourceGivesNothingAndCreatesNothing)
{
    auto result = copy_path_counting(at("nothing"), at("out/deep/target"), CopyMode::Replacing);
    ASSERT_TRUE(result.has_value());
    // Two layers: the outer result says that nothing went wrong, the inner optional that there was
    // nothing to copy.
    EXPECT_FALSE(result->has_value());
    EXPECT_FALSE(fs::exists(at("out")));
}

TEST_F(CountingCopy, FolderTreeArrivesWholeAndOnlyFilesAreCounted)
{
    write_file(at("src/a.txt"), "12345");
    write_file(at("src/sub/b.txt"), "xy");
    write_file(at("src/sub/deeper/c.bin"), std::string(3 << 20, 'z'));
    fs::create_directories(at("src/empty"));
    // Set explicitly so that the expected mode does not depend on the umask.
    chmod(at("src/sub/b.txt").c_str(), 0640);

    auto counts = counts_of(copy_path_counting(at("src"), at("out/copy"), CopyMode::Replacing));
    // Three files with 5 + 2 + 3145728 bytes, 3145735 in all; the folders add nothing.
    EXPECT_EQ(counts, (PathCounts { 3, 5 + 2 + (3u << 20) }));
    EXPECT_EQ(tree(at("out/copy")), (std::set<std::string> { "a.txt", "empty/", "sub/", "sub/b.txt", "sub/deeper/", "sub/deeper/c.bin" }));
    EXPECT_EQ(read_file(at("out/copy/sub/deeper/c.bin")), read_file(at("src/sub/deeper/c.bin")));
    EXPECT_EQ(fs::status(at("out/copy/sub/b.txt")).permissions(), fs::perms(0640));
    // An empty folder counts as zero files, which is a result and not the same as a missing
    // source.
    EXPECT_EQ(counts_of(copy_path_counting(at("src/empty"), at("out/empty"), CopyMode::Keeping)), (PathCounts { 0, 0 }));
}

TEST_F(CountingCopy, ModeDecidesWhetherAnExistingFileIsReplaced)
{
    struct Row {
        CopyMode mode;
        std::string expected;
    };
    for (const auto& row : { Row { CopyMode::Replacing, "new contents" }, Row { CopyMode::Keeping, "old" } }) {
        // Both files are written anew in each round, because the replacing round changes the
        // target.
        write_file(at("source.txt"), "new contents");
        write_file(at("target.txt"), "old");
        auto counts = counts_of(copy_path_counting(at("source.txt"), at("target.txt"), row.mode));
        EXPECT_EQ(read_file(at("target.txt")), row.expected);
        // Replacing leaves 12 bytes and keeping leaves the 3 of "old"; the kept file counts
        // although nothing was copied.
        EXPECT_EQ(counts, (PathCounts { 1, row.expected.size() }));
    }
}

TEST_F(CountingCopy, KeepingMergeLeavesExistingFilesAndCountsTheWholeTarget)
{
    write_file(at("src/shared.txt"), "from source");
    write_file(at("src/new/added.txt"), "added");
    write_file(at("dst/shared.txt"), "mine");
    write_file(at("dst/extra.txt"), "extra file");

    auto counts = counts_of(copy_path_counting(at("src"), at("dst"), CopyMode::Keeping));
    EXPECT_EQ(read_file(at("dst/shared.txt")), "mine");
    EXPECT_EQ(read_file(at("dst/new/added.txt")), "added");
    // "mine", "added" and "extra file" give 19 bytes; extra.txt counts although the source has no
    // such file.
    EXPECT_EQ(counts, (PathCounts { 3, 4 + 5 + 10 }));

    // A second source into the same target in replacing mode: its files win
    // and the counts still include what was there before.
    write_file(at("src2/shared.txt"), "second");
    counts = counts_of(copy_path_counting(at("src2"), at("dst"), CopyMode::Replacing));
    EXPECT_EQ(read_file(at("dst/shared.txt")), "second");
    // Only shared.txt changes, from 4 bytes to 6, so the total rises from 19 to 21.
    EXPECT_EQ(counts, (PathCounts { 3, 6 + 5 + 10 }));
}

TEST_F(CountingCopy, FileTargetGetsItsMissingParentFolders)
{
    write_file(at("one.db"), "database");
    auto counts = counts_of(copy_path_counting(at("one.db"), at("a/b/c/one.db"), CopyMode::Keeping));
    EXPECT_EQ(counts, (PathCounts { 1, 8 }));
    EXPECT_EQ(read_file(at("a/b/c/one.db")), "database");
}

TEST_F(CountingCopy, LinksAreFollowedAndALinkCycleIsNotFollowedAgain)
{
    write_file(at("elsewhere/linked.txt"), "linked");
    write_file(at("src/real.txt"), "real");
    write_file(at("file-target.txt"), "via link");
    fs::create_directory_symlink(at("elsewhere"), at("src/folder-link"));
    fs::create_symlink(at("file-target.txt"), at("src/file-link"));
    fs::create_directory_symlink(at("src"), at("src/loop"));          // back to the top
    fs::create_directory_symlink(at("src"), at("elsewhere/back-up")); // through the linked folder

    auto counts = counts_of(copy_path_counting(at("src"), at("out"), CopyMode::Replacing));
    // Neither loop nor back-up may appear, since both lead to a folder that is already being
    // copied.
    EXPECT_EQ(tree(at("out")), (std::set<std::string> { "real.txt", "file-link", "folder-link/", "folder-link/linked.txt" }));
    EXPECT_FALSE(fs::is_symlink(at("out/folder-link")));
    EXPECT_FALSE(fs::is_symlink(at("out/file-link")));
    EXPECT_EQ(read_file(at("out/file-link")), "via link");
    // A link counts with the contents it leads to: "real" 4, "via link" 8 and "linked" 6 make 18
    // bytes.
    EXPECT_EQ(counts, (PathCounts { 3, 4 + 8 + 6 }));

    // Counting a tree with the cycle ends too; the linked folder counts once.
    auto counted = stat_path_counts(at("src"));
    ASSERT_TRUE(counted.has_value()) << counted.error().message();
    EXPECT_EQ(*counted, (PathCounts { 3, 4 + 8 + 6 }));
}

TEST_F(CountingCopy, LinkIntoTheTargetDoesNotCopyEverDeeper)
{
    write_file(at("src/file.txt"), "1");
    fs::create_directories(at("dst"));
    // Following this link would copy the target into a subfolder of itself, and each new level
    // would offer another one to copy.
    fs::create_directory_symlink(at("dst"), at("src/into-target"));
    auto counts = counts_of(copy_path_counting(at("src"), at("dst"), CopyMode::Keeping));
    EXPECT_EQ(tree(at("dst")), (std::set<std::string> { "file.txt" }));
    EXPECT_EQ(counts, (PathCounts { 1, 1 }));
}

TEST_F(CountingCopy, FailuresNameTheStepAndThePath)
{
    // A dangling link is no folder, so it is copied as a file and fails.
    fs::create_directories(at("dangling"));
    fs::create_symlink(at("gone"), at("dangling/link"));
    auto copied = copy_path_counting(at("dangling"), at("out1"), CopyMode::Replacing);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().message(), "Failed to copy " + at("dangling/link").string() + " to " + at("out1/link").string()
            + ": No such file or directory");
    // Counting follows links as copying does, so it fails on the same link but names its own step.
    auto counted = stat_path_counts(at("dangling"));
    ASSERT_FALSE(counted.has_value());
    EXPECT_EQ(counted.error().message(), "Failed to stat " + at("dangling/link").string() + ": No such file or directory");

    // A file where the copy needs a folder.
    write_file(at("tree/sub/inner.txt"), "x");
    // The source has a folder named sub, and keeping mode does not turn this file into one or skip
    // it.
    write_file(at("out2/sub"), "a file, not a folder");
    copied = copy_path_counting(at("tree"), at("out2"), CopyMode::Keeping);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().message(), "Failed to create " + at("out2/sub").string() + ": Not a directory");

    // A listing that cannot be opened (a file counted as a folder).
    counted = stat_path_counts(at("no-such-folder"));
    ASSERT_FALSE(counted.has_value());
    EXPECT_EQ(counted.error().message(), "Failed to read " + at("no-such-folder").string() + ": No such file or directory");
}

TEST_F(CountingCopy, NeitherAFifoNorAFailedRenameLeavesAnythingBehind)
{
    // A FIFO would block a plain open for ever; it is refused like any file
    // the system's copy cannot handle.
    fs::create_directories(at("src"));
    ASSERT_EQ(mkfifo(at("src/pipe").c_str(), 0600), 0);
    auto copied = copy_path_counting(at("src"), at("out"), CopyMode::Replacing);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().message(), "Failed to copy " + at("src/pipe").string() + " to " + at("out/pipe").string()
            + ": Operation not supported");
    // The target folder was made before its entries were copied, so it exists, but without a
    // partial file.
    EXPECT_TRUE(fs::is_empty(at("out")));

    // The bytes go to a temporary file first; when the final rename fails
    // (a folder holds the name) the temporary file is gone again.
    write_file(at("file.txt"), "contents");
    write_file(at("busy/target/keep.txt"), "keep");
    copied = copy_path_counting(at("file.txt"), at("busy/target"), CopyMode::Replacing);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().message(), "Failed to copy " + at("file.txt").string() + " to " + at("busy/target").string()
            + ": Is a directory");
    // Lists the parent folder, where a temporary file left beside the target would show, and
    // checks that the folder in the way kept its file.
    EXPECT_EQ(tree(at("busy")), (std::set<std::string> { "target/", "target/keep.txt" }));
}
