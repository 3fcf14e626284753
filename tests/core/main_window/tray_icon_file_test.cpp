#include "main_window/tray_icon_file.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace lumendesk {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

mode_t mode_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(TrayIconFile, WritesAPrivateCopyAndReplacesAnOlderOne)
{
    testing::TempHome scratch;
    // A fresh folder; one left open by someone's umask, with an old image
    // in it.
    for (const bool earlier : { false, true }) {
        const fs::path folder = scratch.path() / (earlier ? "earlier" : "fresh");
        if (earlier) {
            fs::create_directory(folder);
            ::chmod(folder.c_str(), 0755);
            std::ofstream(folder / "lumendesk.png") << "old image";
            ::chmod((folder / "lumendesk.png").c_str(), 0644);
        }
        const std::string image("\x89PNG\r\n\x1a\n\0image", 14);
        auto written = write_tray_icon_file(folder, "lumendesk.png", image);
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(*written, folder / "lumendesk.png");
        EXPECT_EQ(read_all(*written), image);
        EXPECT_EQ(mode_of(folder), 0700u);
        EXPECT_EQ(mode_of(*written), 0600u);
        // Nothing but the image: no temporary file is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

TEST(TrayIconFile, RefusesASymlinkOrAFileInPlaceOfTheFolder)
{
    testing::TempHome scratch;
    const fs::path elsewhere = scratch.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path linked = scratch.path() / "linked";
    fs::create_directory_symlink(elsewhere, linked);
    const fs::path file = scratch.path() / "file";
    std::ofstream(file) << "x";

    for (const fs::path& folder : { linked, file }) {
        auto written = write_tray_icon_file(folder, "lumendesk.png", "image");
        ASSERT_FALSE(written) << folder;
        EXPECT_NE(written.error().message().find("Refusing icon folder"), std::string::npos) << written.error().message();
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(TrayIconFile, ReportsAFolderThatCannotBeMade)
{
    testing::TempHome scratch;
    auto written = write_tray_icon_file(scratch.path() / "missing" / "icons", "lumendesk.png", "image");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find("Failed to create"), std::string::npos) << written.error().message();
}

} // namespace
} // namespace lumendesk
