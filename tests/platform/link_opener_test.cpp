/*
 * Checks that a link opener hands an address to the desktop's registered handler unchanged, and
 * that a failed start comes back as an error naming the address. A shell script in a temporary
 * home plays the browser and appends its first argument to a file. The outcome arrives through the
 * GLib main context, so the tests turn that context themselves, and then poll the file because the
 * script runs as a separate process.
 */
#include "platform/link_opener_linux.h"
#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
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
    // Only "$1" is written, so an address split into several arguments would lose its tail. The
    // newline after it marks the line as complete.
    testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    testing::write_file(data / "applications" / "fake-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + script.string()
            + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    testing::write_file(config / "mimeapps.list",
        "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n");
    return opened;
}

std::string wait_for_text(const std::filesystem::path& file)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::filesystem::exists(file)) {
            std::string text = testing::read_file(file);
            // The shell creates the file before printf fills it, so text without a final newline
            // is still being written.
            if (!text.empty() && text.back() == '\n')
                return text;
        }
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

// Opens the address and runs the main context until the outcome is in.
std::optional<VoidResult> open_and_wait(LinkOpener& opener, const std::string& url)
{
    std::optional<VoidResult> outcome;
    opener.open_uri(url, [&](VoidResult done) { outcome = std::move(done); });
    // Iterations do not block; the pause comes only when nothing was dispatched. Running out of
    // turns leaves the optional empty, which differs from a failed result inside it.
    for (int turn = 0; turn < 500 && !outcome; ++turn) {
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(10ms);
    }
    return outcome;
}

TEST(LinkOpener, HandsTheAddressToTheDefaultHandlerAsOneArgument)
{
    testing::TempHome home;
    const auto opened = install_fake_browser(home);
    auto opener = make_linux_link_opener();

    // A shell would act on the semicolon, ampersand, quotes and $(id), and %20 must not be
    // decoded.
    const std::string url = "https://example.com/a?q=1;echo%20x&r='2'$(id)";
    auto outcome = open_and_wait(*opener, url);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome);
    EXPECT_EQ(wait_for_text(opened), url + "\n");
}

TEST(LinkOpener, ReportsWhyTheHandlerCouldNotStart)
{
    testing::TempHome home;
    install_fake_browser(home);
    auto opener = make_linux_link_opener();

    const std::string url = "file://" + (home.path() / "missing.pdf").string();
    auto outcome = open_and_wait(*opener, url);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_THAT(outcome->error().message(), ::testing::StartsWith("Failed to open " + url + ": "));
}

} // namespace
} // namespace lumendesk
