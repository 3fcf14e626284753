/*
 * Sends fs commands through a complete FacilityHost and compares the replies and error texts with
 * real files in a temporary home. The fixture gives each test a fresh home and host, and its
 * helper sends one command and waits for the answer. The tests take files from creation to
 * recursive removal, expect refusals for paths that lead out of the scope, and keep one open
 * handle going through write, seek, read and close.
 */
#include "common/base64.h"
#include "facilities/facility_host.h"
#include "facility_calls.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace lumendesk;
using lumendesk::testing::error_text;
using lumendesk::testing::invoke_and_wait;
using lumendesk::testing::TempHome;
namespace fs = std::filesystem;

namespace {

class FsFacilityTest : public ::testing::Test {
protected:
    // Takes the bare command name and adds the plugin prefix, so error texts in the tests show the
    // full key, such as plugin:fs|read_text_file.
    Result<OrderedJson> fs_call(const std::string& command, Json args)
    {
        return invoke_and_wait(*host, "plugin:fs|" + command, args);
    }
    // Joins without resolving, so `..` and links reach the host as written. Pass a relative path:
    // with a leading slash, the path operator would drop root altogether.
    std::string in_home(const std::string& relative) const { return (root / relative).native(); }

    // Members are built in this order: root needs home, and the host comes last, when the home
    // folder and services already exist.
    TempHome home;
    // Resolves links in the temporary folder's own path, so the tests build their paths from the
    // real location.
    fs::path root = fs::weakly_canonical(home.path());
    PlatformServices services;
    std::unique_ptr<FacilityHost> host = make_facility_host(services);
};

} // namespace

TEST_F(FsFacilityTest, FilesUnderTheHomeFolderWriteAndReadBack)
{
    auto folder = in_home(".lumendesk/knowledge");
    ASSERT_TRUE(fs_call("mkdir", { { "path", folder }, { "recursive", true } }).has_value());
    auto file = folder + "/笔记.md";
    ASSERT_TRUE(fs_call("write_text_file", { { "path", file }, { "contents", "第一行\n" } }).has_value());
    // With append the first line must survive; the read below expects both lines in order.
    ASSERT_TRUE(fs_call("write_text_file", { { "path", file }, { "contents", "second\n" }, { "append", true } }).has_value());
    auto text = fs_call("read_text_file", { { "path", file } });
    ASSERT_TRUE(text.has_value()) << error_text(text);
    EXPECT_EQ(*text, "第一行\nsecond\n");

    // The length is given because the first byte is zero and would otherwise end the string at
    // once. File contents travel as base64 in both directions, so bytes that are not text survive.
    std::string bytes("\x00\xff\x10png", 6);
    ASSERT_TRUE(fs_call("write_file", { { "path", folder + "/a.bin" }, { "data", base64_encode(bytes) } }).has_value());
    EXPECT_EQ(*fs_call("read_file", { { "path", folder + "/a.bin" } }), base64_encode(bytes));

    auto info = fs_call("stat", { { "path", folder + "/a.bin" } });
    ASSERT_TRUE(info.has_value()) << error_text(info);
    // Counts the stored bytes, not the 8 base64 characters that carried them.
    EXPECT_EQ((*info)["size"], 6);
    EXPECT_EQ((*info)["isFile"], true);
    EXPECT_EQ((*info)["isDirectory"], false);
    EXPECT_TRUE((*info)["mtime"].is_number_integer());

    auto listing = fs_call("read_dir", { { "path", folder } });
    ASSERT_TRUE(listing.has_value()) << error_text(listing);
    // The names come back sorted rather than in order of creation: a.bin was written second but is
    // listed first.
    ASSERT_EQ(listing->size(), 2u);
    EXPECT_EQ((*listing)[0]["name"], "a.bin");
    EXPECT_EQ((*listing)[1]["name"], "笔记.md");
    EXPECT_EQ((*listing)[1]["isFile"], true);

    EXPECT_EQ(*fs_call("exists", { { "path", folder + "/a.bin" } }), true);
    ASSERT_TRUE(fs_call("rename", { { "oldPath", folder + "/a.bin" }, { "newPath", folder + "/b.bin" } }).has_value());
    // The copy is made from the renamed file, and the original is then removed, so reading c.bin
    // later proves that it holds its own bytes.
    ASSERT_TRUE(fs_call("copy_file", { { "fromPath", folder + "/b.bin" }, { "toPath", folder + "/c.bin" } }).has_value());
    ASSERT_TRUE(fs_call("remove", { { "path", folder + "/b.bin" } }).has_value());
    EXPECT_EQ(*fs_call("exists", { { "path", folder + "/b.bin" } }), false);
    EXPECT_EQ(*fs_call("read_file", { { "path", folder + "/c.bin" } }), base64_encode(bytes));

    // The folder still holds knowledge and its files, so a plain remove must fail and leave
    // everything for the recursive one.
    EXPECT_FALSE(fs_call("remove", { { "path", in_home(".lumendesk") } }).has_value()) << "a folder with content needs recursive";
    ASSERT_TRUE(fs_call("remove", { { "path", in_home(".lumendesk") }, { "recursive", true } }).has_value());
    EXPECT_FALSE(fs::exists(root / ".lumendesk"));
}

TEST_F(FsFacilityTest, PathsOutsideTheScopeAreRefusedWithTheirText)
{
    // A link inside the home that points out of it: its path text starts with root, so only
    // resolving the link reveals the real target.
    fs::create_directory_symlink("/etc", root / "etc-link");
    struct Case {
        const char* command;
        Json args;
        std::string shown;
    };
    // Each row names the path that the refusal must quote, exactly as the caller wrote it, neither
    // resolved nor expanded. The two copy rows put the outside path first on the source side, then
    // on the target side. Relative paths and a leading `~` are refused too, and so is removing
    // root itself.
    const Case cases[] = {
        { "read_text_file", { { "path", "/etc/hostname" } }, "/etc/hostname" },
        { "exists", { { "path", "/etc/hostname" } }, "/etc/hostname" },
        { "read_text_file", { { "path", in_home("etc-link/hostname") } }, in_home("etc-link/hostname") },
        { "read_text_file", { { "path", in_home("../../etc/hostname") } }, in_home("../../etc/hostname") },
        { "write_text_file", { { "path", "relative.txt" }, { "contents", "x" } }, "relative.txt" },
        { "stat", { { "path", "~/.lumendesk" } }, "~/.lumendesk" },
        { "copy_file", { { "fromPath", "/etc/hostname" }, { "toPath", in_home("stolen") } }, "/etc/hostname" },
        { "copy_file", { { "fromPath", in_home("x") }, { "toPath", "/etc/x" } }, "/etc/x" },
        { "remove", { { "path", root.native() }, { "recursive", true } }, root.native() },
        { "open", { { "path", "/etc/passwd" } }, "/etc/passwd" },
    };
    // Gives the second copy row a source that exists, so its refusal can only concern the target.
    lumendesk::testing::write_file(root / "x", "x");
    for (const auto& row : cases) {
        auto result = fs_call(row.command, row.args);
        EXPECT_EQ(error_text(result), "forbidden path: " + row.shown) << row.command;
    }
    EXPECT_TRUE(fs::exists(root)) << "the home folder itself is never removed";
    // The refused copy must not leave a target file behind either.
    EXPECT_FALSE(fs::exists(root / "stolen"));
    // Arguments have their own errors: a missing key and a value of the wrong type are reported
    // differently, and neither reads as a forbidden path.
    EXPECT_EQ(error_text(fs_call("read_text_file", {})), "command plugin:fs|read_text_file missing required key path");
    EXPECT_EQ(error_text(fs_call("read_text_file", { { "path", 3 } })), "invalid args `path` for command `plugin:fs|read_text_file`: expected a string");
}

TEST_F(FsFacilityTest, HandlesReadWriteAndSeekUntilClosed)
{
    auto file = in_home("handle.txt");
    // The reply is a number that stands for the open file; the later commands pass it as rid
    // instead of a path.
    auto rid = fs_call("open", { { "path", file }, { "options", { { "write", true }, { "read", true }, { "create", true } } } });
    ASSERT_TRUE(rid.has_value()) << error_text(rid);
    ASSERT_TRUE(rid->is_number_integer());
    EXPECT_EQ(*fs_call("write", { { "rid", *rid }, { "data", base64_encode("hello world") } }), 11);
    // The write left the position at 11, so reading needs a seek first. Offset 6 skips "hello "
    // and the reply is the new position.
    EXPECT_EQ(*fs_call("seek", { { "rid", *rid }, { "offset", 6 }, { "whence", "start" } }), 6);
    EXPECT_EQ(*fs_call("read", { { "rid", *rid }, { "len", 100 } }), base64_encode("world"));
    // At the end of the file a read succeeds with empty data; it is not an error.
    EXPECT_EQ(*fs_call("read", { { "rid", *rid }, { "len", 100 } }), "");
    EXPECT_EQ((*fs_call("fstat", { { "rid", *rid } }))["size"], 11);

    // Closing belongs to the resources plugin, so this bypasses fs_call, which would add the fs
    // prefix.
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:resources|close", { { "rid", *rid } }).has_value());
    EXPECT_EQ(error_text(fs_call("read", { { "rid", *rid }, { "len", 1 } })), "no open file with rid " + rid->dump());
    EXPECT_EQ(lumendesk::testing::read_file(file), "hello world");
}
