/*
 * Checks that file commands stay within the folders they are allowed, even when links, dots or a
 * folder swapped in mid-call point elsewhere. The fixture sets up a home, moves the temporary
 * folder into it and puts a secret in a folder outside; most tests call the host and then look at
 * that outside folder again. The whole suite runs twice, once for each way of resolving paths, and
 * both must give the same results and texts. TMPDIR and the choice of resolver are process-wide,
 * so the destructor puts them back.
 */
#include "common/base64.h"
#include "common/beneath.h"
#include "facilities/facility_host.h"
#include "facilities/fs_facility.h"
#include "facilities/grants.h"
#include "facility_calls.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

using namespace lumendesk;
using lumendesk::testing::error_text;
using lumendesk::testing::invoke_and_wait;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;
namespace fs = std::filesystem;

namespace {

// The names in a folder, nothing followed.
std::set<std::string> names_in(const fs::path& folder)
{
    // A set, because a directory is listed in no particular order and comparisons should not
    // depend on it.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

// A home folder with the temporary folder inside it, and a folder outside
// both that nothing may reach.
class FsContainment : public ::testing::TestWithParam<bool> {
protected:
    FsContainment()
    {
        const char* old = std::getenv("TMPDIR");
        // Copied at once, because the pointer from getenv may no longer be valid after the setenv
        // below. An empty optional records that the variable was not set, which is different from
        // an empty value.
        m_saved_tmpdir = old ? std::optional<std::string>(old) : std::nullopt;
        // This has to come before TMPDIR is changed. Afterwards temp_directory_path() would give
        // the folder inside the home, and the "outside" folder would lie within reach.
        std::string pattern = (fs::temp_directory_path() / "lumendesk-outside-XXXXXX").native();
        // mkdtemp replaces the X characters in the string it is given, so it needs the writable
        // buffer and not a constant.
        outside = fs::path(mkdtemp(pattern.data()));
        fs::create_directories(root / "tmp");
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        write_file(outside / "secret.txt", "OUTSIDE");
        // Selects the resolver for the whole process: true forces the walk by components, false
        // leaves the normal choice.
        beneath::force_component_walk(GetParam());
    }
    ~FsContainment() override
    {
        // Reset for both parameters, so tests that run later in the same process do not inherit
        // the forced walk.
        beneath::force_component_walk(false);
        if (m_saved_tmpdir)
            setenv("TMPDIR", m_saved_tmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
        // The error code version does not throw on a failed removal, which would end the process
        // if it happened in a destructor.
        std::error_code ec;
        fs::remove_all(outside, ec);
    }

    Result<OrderedJson> fs_call(const std::string& command, Json args)
    {
        return invoke_and_wait(*host, "plugin:fs|" + command, args);
    }
    std::string in_home(const std::string& relative) const { return (root / relative).native(); }
    // The list of names shows files created, removed or renamed outside, and the content shows a
    // write into the existing one.
    void expect_outside_untouched() const
    {
        EXPECT_EQ(names_in(outside), std::set<std::string> { "secret.txt" });
        EXPECT_EQ(read_file(outside / "secret.txt"), "OUTSIDE");
    }

    TempHome home;
    fs::path root = fs::weakly_canonical(home.path());
    fs::path outside;
    PlatformServices services;
    // Members are built before the constructor's body runs, so the host is made while TMPDIR still
    // has its earlier value. It must not hold on to a temporary folder from that moment, because
    // `outside` lies in it.
    std::unique_ptr<FacilityHost> host = make_facility_host(services);

private:
    std::optional<std::string> m_saved_tmpdir;
};

TEST_P(FsContainment, LinksAndNamesThatLeadOutAreRefusedWithTheirText)
{
    write_file(root / "x.txt", "inside");
    // The targets of these two links do not exist. Opening for creation would follow them and make
    // the file or folder outside, which a check for existing targets alone would miss.
    fs::create_symlink(outside / "new.txt", root / "dangling");
    fs::create_symlink(outside / "newdir", root / "dangling-dir");
    fs::create_directory_symlink(outside, root / "out");
    // A link to itself never resolves, and the system gives up with its "too many levels" error.
    fs::create_symlink(root / "loop", root / "loop");
    // 304 bytes with the extension, more than the 255 that common Linux file systems allow for one
    // name.
    const std::string long_name = in_home(std::string(300, 'a') + ".txt");
    // /proc/self/root is a link to the root folder, so this path reaches the secret by a detour.
    const std::string via_proc = "/proc/self/root" + (outside / "secret.txt").native();
    const std::string climbing = in_home("../" + outside.filename().native() + "/secret.txt");
    const std::string secret = (outside / "secret.txt").native();

    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // The text repeats the path as the caller wrote it and not where it leads, so the page learns
    // nothing about a link's target.
    auto forbidden = [](const std::string& path) { return "forbidden path: " + path; };
    // Commands with two paths appear with the bad one on either side, and the error names that
    // side. Rows that would read, create, rename, remove or cut a file are all here, since each
    // needs its own check.
    const Case cases[] = {
        { "copy_file", { { "fromPath", in_home("x.txt") }, { "toPath", in_home("dangling") } }, forbidden(in_home("dangling")) },
        { "copy_file", { { "fromPath", in_home("x.txt") }, { "toPath", in_home("dangling-dir") } }, forbidden(in_home("dangling-dir")) },
        { "copy_file", { { "fromPath", in_home("out/secret.txt") }, { "toPath", in_home("stolen.txt") } }, forbidden(in_home("out/secret.txt")) },
        { "write_text_file", { { "path", in_home("dangling") }, { "contents", "x" } }, forbidden(in_home("dangling")) },
        { "write_file", { { "path", in_home("out/w.bin") }, { "data", base64_encode("x") } }, forbidden(in_home("out/w.bin")) },
        { "open", { { "path", in_home("dangling") }, { "options", { { "write", true }, { "create", true } } } }, forbidden(in_home("dangling")) },
        { "create", { { "path", in_home("out/created.txt") } }, forbidden(in_home("out/created.txt")) },
        { "mkdir", { { "path", in_home("dangling-dir") } }, forbidden(in_home("dangling-dir")) },
        { "mkdir", { { "path", in_home("dangling-dir/a/b") }, { "recursive", true } }, forbidden(in_home("dangling-dir/a/b")) },
        { "rename", { { "oldPath", in_home("x.txt") }, { "newPath", in_home("out/x.txt") } }, forbidden(in_home("out/x.txt")) },
        { "remove", { { "path", in_home("out/secret.txt") } }, forbidden(in_home("out/secret.txt")) },
        { "truncate", { { "path", in_home("out/secret.txt") } }, forbidden(in_home("out/secret.txt")) },
        { "read_text_file", { { "path", in_home("out/secret.txt") } }, forbidden(in_home("out/secret.txt")) },
        { "read_dir", { { "path", in_home("out") } }, forbidden(in_home("out")) },
        { "exists", { { "path", in_home("out/secret.txt") } }, forbidden(in_home("out/secret.txt")) },
        { "read_text_file", { { "path", climbing } }, forbidden(climbing) },
        { "read_text_file", { { "path", secret } }, forbidden(secret) },
        { "stat", { { "path", via_proc } }, forbidden(via_proc) },
        { "write_text_file", { { "path", via_proc }, { "contents", "x" } }, forbidden(via_proc) },
        // Inside the scope the system's reason is the answer.
        { "read_text_file", { { "path", in_home("loop") } }, "Failed to read " + in_home("loop") + ": Too many levels of symbolic links" },
        { "write_text_file", { { "path", in_home("loop/x") }, { "contents", "x" } },
          "Failed to write " + in_home("loop/x") + ": Too many levels of symbolic links" },
        { "write_text_file", { { "path", long_name }, { "contents", "x" } }, "Failed to write " + long_name + ": File name too long" },
        { "stat", { { "path", in_home("x.txt/below") } }, "Failed to stat " + in_home("x.txt/below") + ": Not a directory" },
    };
    for (const auto& row : cases) {
        auto result = fs_call(row.command, row.args);
        EXPECT_EQ(error_text(result), row.error) << row.command << " " << row.args.dump();
    }
    // Looked at after all rows, so an error text that came too late, after the damage was done,
    // still fails the test.
    expect_outside_untouched();
    // The copy from outside was refused at its source, so not even an empty target may have been
    // created.
    EXPECT_FALSE(fs::exists(root / "stolen.txt"));
    EXPECT_EQ(read_file(root / "x.txt"), "inside");
    EXPECT_TRUE(fs::is_symlink(root / "dangling")) << "the link itself stays as it was";
}

TEST_P(FsContainment, LinksThatStayInsideKeepWorking)
{
    fs::create_directories(root / "docs");
    fs::create_directory_symlink(root / "docs", root / "inside");
    // Like the dangling link in the test above, its target is missing, but it lies inside the
    // home. Writing through it is therefore allowed and creates docs/later.txt.
    fs::create_symlink(root / "docs" / "later.txt", root / "later");
    fs::create_symlink("docs", root / "relative");

    // These steps use ASSERT because the later ones read or copy what the earlier ones made.
    ASSERT_TRUE(fs_call("write_text_file", { { "path", in_home("inside/a.txt") }, { "contents", "a" } }).has_value());
    ASSERT_TRUE(fs_call("write_text_file", { { "path", in_home("later") }, { "contents", "later" } }).has_value());
    // Source and target go through different links to the same folder, one relative and one
    // absolute, so docs/b.txt becomes a copy of docs/a.txt.
    ASSERT_TRUE(fs_call("copy_file", { { "fromPath", in_home("relative/a.txt") }, { "toPath", in_home("inside/b.txt") } }).has_value());
    ASSERT_TRUE(fs_call("mkdir", { { "path", in_home("inside/sub/deeper") }, { "recursive", true } }).has_value());
    EXPECT_EQ(read_file(root / "docs" / "a.txt"), "a");
    EXPECT_EQ(read_file(root / "docs" / "later.txt"), "later");
    EXPECT_EQ(read_file(root / "docs" / "b.txt"), "a");
    EXPECT_TRUE(fs::is_directory(root / "docs" / "sub" / "deeper"));
    EXPECT_EQ(*fs_call("read_text_file", { { "path", in_home("relative/later.txt") } }), "later");

    // Entry operations act on the link itself.
    auto info = fs_call("lstat", { { "path", in_home("inside") } });
    ASSERT_TRUE(info.has_value()) << error_text(info);
    EXPECT_EQ((*info)["isSymlink"], true);
    // Renames the link and not the folder behind it, which is why docs/a.txt is still found
    // further down.
    ASSERT_TRUE(fs_call("rename", { { "oldPath", in_home("inside") }, { "newPath", in_home("renamed") } }).has_value());
    EXPECT_TRUE(fs::is_symlink(root / "renamed"));
    ASSERT_TRUE(fs_call("remove", { { "path", in_home("renamed") } }).has_value());
    // symlink_status looks at the link itself. A plain exists() follows it and would also say
    // false for a link that is still there but broken.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "renamed")));
    EXPECT_TRUE(fs::exists(root / "docs" / "a.txt"));

    // A recursive removal deletes links below, not what they lead to.
    fs::create_directories(root / "tree");
    // If the removal followed this link, it would empty the outside folder; the check after the
    // call would see the secret gone.
    fs::create_directory_symlink(outside, root / "tree" / "out");
    ASSERT_TRUE(fs_call("remove", { { "path", in_home("tree") }, { "recursive", true } }).has_value());
    EXPECT_FALSE(fs::exists(root / "tree"));
    expect_outside_untouched();

    // A whole write keeps an existing file's mode and leaves no other name.
    write_file(root / "docs" / "mode.txt", "old");
    // Not a mode a new file would usually get, so finding 0640 after the write shows that it was
    // carried over.
    fs::permissions(root / "docs" / "mode.txt", fs::perms(0640));
    ASSERT_TRUE(fs_call("write_text_file", { { "path", in_home("docs/mode.txt") }, { "contents", "new" } }).has_value());
    EXPECT_EQ(fs::status(root / "docs" / "mode.txt").permissions(), fs::perms(0640));
    ASSERT_TRUE(fs_call("write_text_file", { { "path", in_home("docs/private.txt") }, { "contents", "p" }, { "mode", 0600 } }).has_value());
    EXPECT_EQ(fs::status(root / "docs" / "private.txt").permissions(), fs::perms(0600));
    ASSERT_TRUE(fs_call("mkdir", { { "path", in_home("docs/closed") }, { "mode", 0700 } }).has_value());
    EXPECT_EQ(fs::status(root / "docs" / "closed").permissions(), fs::perms(0700));
    // The exact list also rules out a leftover helper file from the writes that replaced a file.
    EXPECT_EQ(names_in(root / "docs"),
              (std::set<std::string> { "a.txt", "b.txt", "closed", "later.txt", "mode.txt", "private.txt", "sub" }));
}

// A local process flips a folder between a real folder and a link to the
// outside folder while the page writes and reads through it.
TEST_P(FsContainment, FolderSwappedForALinkDuringTheCallsNeverLeadsOut)
{
    fs::create_directories(root / "docs" / "swap");
    write_file(root / "docs" / "swap" / "secret.txt", "inside");
    // Both names must exist before the thread starts, because an exchange needs two existing
    // entries.
    fs::create_directory_symlink(outside, root / "docs" / "other");
    const fs::path swap = root / "docs" / "swap";
    const fs::path other = root / "docs" / "other";

    std::atomic<bool> stop { false };
    std::atomic<long> flips { 0 };
    std::thread flipper([&] {
        // The time limit ends the thread by itself; the flag ends it sooner when the loop below is
        // done.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!stop && std::chrono::steady_clock::now() < until) {
            // RENAME_EXCHANGE swaps the two names in one step, so `swap` is never missing: it is
            // either the real folder or the link.
            if (renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0)
                ++flips;
        }
    });

    // The scope is a reference into this table, so the table has to live at least as long. Calling
    // the facility directly skips the host and gets more attempts into the time the folder is
    // flipping.
    static const GrantTable GRANTS = GrantTable::standard();
    const ScopeSet& SCOPE = *GRANTS.global_scope("fs");
    long outside_reads = 0, inside_reads = 0;
    for (int i = 0; i < 1500; ++i) {
        std::string file = (swap / ("w" + std::to_string(i % 50) + ".txt")).native();
        (void)FsFacility::write_file(SCOPE, file, "inside", {});
        // A refusal is a normal result here, since the name may be a link at that instant. The
        // write's result is ignored for the same reason; what counts is that no successful read
        // returns the outside text.
        auto read = FsFacility::read_file(SCOPE, (swap / "secret.txt").native());
        if (read && *read == "OUTSIDE")
            ++outside_reads;
        else if (read)
            ++inside_reads;
        // Every hundredth round, 15 times in all, also takes the full way through the host.
        if (i % 100 == 0) {
            auto through_host = fs_call("read_text_file", { { "path", (swap / "secret.txt").native() } });
            if (through_host && *through_host == "OUTSIDE")
                ++outside_reads;
        }
    }
    stop = true;
    // Joined before the checks, so the folders no longer move and the fixture is not torn down
    // under a running thread.
    flipper.join();
    // This and the next check keep the test honest: without a single flip there was no race, and
    // with no inside read the calls might simply have refused everything.
    EXPECT_GT(flips, 0);
    EXPECT_GT(inside_reads, 0);
    EXPECT_EQ(outside_reads, 0);
    expect_outside_untouched();
}

// The names given here appear in the test output, so a failure tells which way of resolving paths
// was in use.
INSTANTIATE_TEST_SUITE_P(Resolution, FsContainment, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ComponentWalk" : "Openat2"; });

} // namespace
