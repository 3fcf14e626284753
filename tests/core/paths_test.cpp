#include "common/atomic_file.h"
#include "common/json_text.h"
#include "common/paths.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;

TEST(Paths, FoldersFollowHomeAndXdgVariables)
{
    TempHome home;
    EXPECT_EQ(home_dir(), home.path());
    EXPECT_EQ(data_dir(), home.path() / ".lumendesk");
    EXPECT_EQ(config_dir(), home.path() / ".config" / "com.quorvanta.lumendesk");
    EXPECT_EQ(app_data_dir(), home.path() / ".local/share" / "com.quorvanta.lumendesk");
    setenv("XDG_CONFIG_HOME", (home.path() / "cfg").c_str(), 1);
    EXPECT_EQ(config_dir(), home.path() / "cfg" / "com.quorvanta.lumendesk");
    lumendesk::testing::write_file(home.path() / "cfg" / "user-dirs.dirs", "# c\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    EXPECT_EQ(downloads_dir(), home.path() / "下载");
}

TEST(Paths, LossyUtf8ReplacesEachInvalidSequence)
{
    struct Row { std::string in; std::string out; };
    const Row rows[] = {
        { "plain", "plain" },
        { "知微", "知微" },
        { "a\xFF" "b", "a\xEF\xBF\xBD" "b" },
        { "\xE4\xB8", "\xEF\xBF\xBD" },          // truncated sequence: one replacement
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" }, // overlong form
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // surrogate
        // Long ASCII runs (read eight bytes at a time) around what is not.
        { "0123456789abcdef\xFF" "0123456789", "0123456789abcdef\xEF\xBF\xBD" "0123456789" },
        { "abcdefg\xE4\xB8\xADhijklmnop\xC0" "12345678", "abcdefg\xE4\xB8\xADhijklmnop\xEF\xBF\xBD" "12345678" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(lossy_utf8(row.in), row.out);
        EXPECT_EQ(is_valid_utf8(row.in), row.in == row.out);
    }
}

TEST(JsonText, WritesUtf8AsItIsAndNeverThrowsOnBadBytes)
{
    OrderedJson value = { { "z", "知" }, { "a", std::string("x\xFFy") }, { "list", Json::array() } };
    EXPECT_EQ(json_compact(value), "{\"z\":\"知\",\"a\":\"x\xEF\xBF\xBDy\",\"list\":[]}");
    EXPECT_EQ(json_pretty(value), "{\n  \"z\": \"知\",\n  \"a\": \"x\xEF\xBF\xBDy\",\n  \"list\": []\n}");
}

TEST(AtomicFile, FailedRenameLeavesTheTargetAndNoTemporaryFile)
{
    TempHome home;
    auto target = home.path() / "state.json";
    ASSERT_TRUE(write_file_atomic(target, "old").has_value());
    std::filesystem::remove(target);
    std::filesystem::create_directories(target / "occupied");
    auto result = write_file_atomic(target, "new");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message().rfind("Failed to rename ", 0), 0u);
    // The message names the temporary file, which carries our mark and id.
    EXPECT_NE(result.error().message().find("/.state.json.lumendesk-" + std::to_string(::getpid()) + "-"), std::string::npos)
        << result.error().message();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        left.push_back(entry.path().filename().native());
    EXPECT_EQ(left, std::vector<std::string> { "state.json" });
    EXPECT_TRUE(std::filesystem::is_directory(target / "occupied"));
}
