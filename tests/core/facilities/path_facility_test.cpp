/*
 * Checks path handling at two levels. The text functions are called directly with fixed inputs and
 * need no files, while the plugin:path commands go through a FacilityHost with a temporary home,
 * where user folders come from a user-dirs.dirs file or from defaults.
 */
#include "facilities/facility_host.h"
#include "facilities/path_facility.h"
#include "facility_calls.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

using namespace lumendesk;
using lumendesk::testing::error_text;
using lumendesk::testing::invoke_and_wait;
using lumendesk::testing::TempHome;

TEST(PathTexts, FollowPosixPathRules)
{
    struct Case {
        const char* operation;
        std::string input;
        std::string expected;
    };
    // In the first row `..` cancels u, and `.` and the doubled slash vanish. At the root `..` has
    // nowhere to go and is dropped, but a relative path keeps the surplus one. Normalizing keeps a
    // trailing slash; dirname and basename ignore it. A leading dot does not start an extension.
    const Case cases[] = {
        { "normalize", "/home/u/../v/./w//x", "/home/v/w/x" },
        { "normalize", "/../a", "/a" },
        { "normalize", "a/../../b", "../b" },
        { "normalize", "a/b/", "a/b/" },
        { "normalize", "", "." },
        { "dirname", "/home/u/a.txt", "/home/u" },
        { "dirname", "/home/u/dir/", "/home/u" },
        { "dirname", "/a", "/" },
        { "dirname", "a", "." },
        { "basename", "/home/u/a.tar.gz", "a.tar.gz" },
        { "basename", "/home/u/dir/", "dir" },
        { "basename", "/", "" },
        { "extname", "/home/u/a.tar.gz", ".gz" },
        { "extname", "/home/u/.bashrc", "" },
        { "extname", "/home/u/Makefile", "" },
    };
    for (const auto& row : cases) {
        std::string op = row.operation;
        // An operation other than the first three falls through to extname_text, so a new kind of
        // row needs its own branch here.
        std::string got = op == "normalize" ? normalize_path_text(row.input)
            : op == "dirname"               ? dirname_text(row.input)
            : op == "basename"              ? basename_text(row.input)
                                            : extname_text(row.input);
        EXPECT_EQ(got, row.expected) << op << "(" << row.input << ")";
    }
    EXPECT_EQ(join_path_texts({ "/home/u/", "Downloads", "Lumendesk", "pkg.deb" }), "/home/u/Downloads/Lumendesk/pkg.deb");
    // Joining also normalizes, and an empty part adds nothing, not even a slash.
    EXPECT_EQ(join_path_texts({ "/home/u", "../v", "" }), "/home/v");
    // The absolute "/c" discards "/a", "b" and the working folder, and the trailing slash goes
    // too. The next case has no absolute part, so it starts from /cwd.
    EXPECT_EQ(resolve_path_texts({ "/a", "b", "/c", "d/" }, "/cwd"), "/c/d");
    EXPECT_EQ(resolve_path_texts({ "x/y", ".." }, "/cwd"), "/cwd/x");
}

TEST(PathFacility, ResolvesTheUserFolders)
{
    TempHome home;
    // Written before the host exists, so the settings are in place whenever they are read.
    // Documents is left out on purpose of the check below, which expects the default name.
    lumendesk::testing::write_file(home.path() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    PlatformServices services;
    auto host = make_facility_host(services);
    auto folder = [&](const char* name) { return invoke_and_wait(*host, "plugin:path|resolve_directory", { { "directory", name } }); };
    const std::string h = home.path().native();
    EXPECT_EQ(*folder("home"), h);
    EXPECT_EQ(*folder("download"), h + "/下载");
    EXPECT_EQ(*folder("desktop"), h + "/桌面");
    EXPECT_EQ(*folder("document"), h + "/Documents");
    EXPECT_EQ(*folder("config"), h + "/.config");
    EXPECT_EQ(*folder("data"), h + "/.local/share");
    // The temporary folder depends on the machine, so only its being absolute is checked.
    EXPECT_TRUE(folder("temp")->get<std::string>().front() == '/');
    EXPECT_TRUE(folder("resource").has_value());
    EXPECT_EQ(error_text(folder("cache")), "unknown directory cache: expected home, temp, download, desktop, document, config, data or resource");
    EXPECT_EQ(*invoke_and_wait(*host, "plugin:path|join", { { "paths", { h, ".lumendesk", "mcp.json" } } }), h + "/.lumendesk/mcp.json");
    // A leading `~` is plain text here and does not make a path absolute.
    EXPECT_EQ(*invoke_and_wait(*host, "plugin:path|is_absolute", { { "path", "~/x" } }), false);
}
