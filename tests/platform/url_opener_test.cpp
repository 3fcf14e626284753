/*
 * Opens addresses through the desktop's own lookup of handlers, with a shell script registered as
 * the default browser. install_fake_browser has to run before an address is opened, since it
 * points the XDG variables at the temporary home. The script runs as a process of its own and
 * appends what it got to a file, which wait_for_text polls.
 */
#include "platform/url_opener.h"
#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace lumendesk {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Registers a fake default browser for https in the temporary home that
// writes each address it gets into a file.
std::filesystem::path install_fake_browser(const testing::TempHome& home)
{
    const auto config = home.path() / "config";
    const auto data = home.path() / "data";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(data / "applications");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    const auto opened = home.path() / "opened.txt";
    const auto script = home.path() / "fake-browser";
    // Writes only the first argument, so an address split at its space would lose its tail in the
    // file.
    testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    // %u stands for a single address in a desktop entry; mimeapps.list below makes this entry the
    // default for both schemes.
    testing::write_file(data / "applications" / "fake-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + script.string()
            + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    testing::write_file(config / "mimeapps.list",
        "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n");
    return opened;
}

std::string wait_for_text(const std::filesystem::path& file)
{
    // Tries 100 times with 50 ms between, about 5 seconds in all. The shell creates the file
    // before printf fills it, so only a text ending in a newline counts as complete. A time-out
    // gives an empty string, which fails the caller's check.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::filesystem::exists(file)) {
            std::string text = testing::read_file(file);
            if (!text.empty() && text.back() == '\n')
                return text;
        }
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

TEST(UrlOpener, HandsTheAddressToTheDefaultHandlerAsOneArgument)
{
    testing::TempHome home;
    const auto opened = install_fake_browser(home);
    auto opener = make_url_opener();

    const std::string url = "https://example.com/a b?q=1;echo%20x&r='2'";
    ASSERT_TRUE(opener->open_url(url));
    // Checked in two parts around the space, so it may arrive raw or escaped. The second part
    // shows that ; & and quotes were not read by a shell and that %20 was not decoded.
    EXPECT_THAT(wait_for_text(opened), HasSubstr("https://example.com/a"));
    EXPECT_THAT(wait_for_text(opened), HasSubstr("q=1;echo%20x&r='2'"));
}

TEST(UrlOpener, RefusesOtherSchemesAndReportsTheSystemsReason)
{
    testing::TempHome home;
    install_fake_browser(home);
    auto opener = make_url_opener();

    auto refused = opener->open_url("ftp://example.com/file");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Unsupported address: ftp://example.com/file");

    // The wording comes from the system and may differ, so only its presence is checked.
    auto missing = opener->open_url("file://" + (home.path() / "missing.pdf").string());
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().message().empty());
}

} // namespace
} // namespace lumendesk
