#include "navigation/navigation_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumendesk {
namespace {

constexpr AppOrigin OWN_ORIGIN { "lumendesk", "localhost" };

struct ExternalCase {
    const char* url;
    bool external;
};

const ExternalCase EXTERNAL_CASES[] = {
    // Our own content and local files stay in the view.
    { "lumendesk://localhost/", false },
    { "lumendesk://localhost/settings?tab=skills#top", false },
    { "file:///home/user/report.html", false },
    // Loopback web servers, any port; host names compare after lower-casing.
    { "http://localhost:1420/", false },
    { "http://LOCALHOST:2620/health", false },
    { "https://localhost", false },
    { "http://127.0.0.1:2620/", false },
    { "http://127.255.3.4/", false },
    { "http://[::1]:5173/", false },
    { "http://[0:0:0:0:0:0:0:1]/", false },
    { "http://app.localhost/", false }, // below our own page host
    // Everything else on the web leaves the application.
    { "https://example.com/paper.pdf", true },
    { "http://0.0.0.0:2620/", true },
    { "http://localhost.evil.com/", true },
    { "http://evillocalhost/", true },
    { "http://localhost./", true },
    { "http://127.evil.example/", true },
    { "http://127.0.0.1.evil.example/", true },
    { "http://128.0.0.1/", true },
    { "http://[::2]/", true },
    { "http://", true },
    // The host is what follows the last "@", and a backslash ends it.
    { "http://localhost@evil.com/", true },
    { "http://localhost:2620@evil.com/", true },
    { "http://evil.com\\@localhost/", true },
    { "http://evil.com#@localhost", true },
    { "  HTTPS://Example.COM/\t", true },
    { "http://ex\tample.com/", true },
    // Mail leaves; other schemes stay.
    { "mailto:someone@example.com", true },
    { "MAILTO:someone@example.com", true },
    { "about:blank", false },
    { "data:text/html,<p>hi</p>", false },
    { "blob:lumendesk://localhost/1b2c", false },
    { "not a url", false },
};

TEST(ExternalUrlRule, DecidesOnSchemeAndHost)
{
    for (const ExternalCase& row : EXTERNAL_CASES)
        EXPECT_EQ(is_external_url(parse_url_target(row.url), OWN_ORIGIN), row.external) << row.url;
}

// Answers every address at once with the same outcome.
class RecordingOpener : public LinkOpener {
public:
    explicit RecordingOpener(VoidResult answer = {}) : m_answer(std::move(answer)) {}

    void open_uri(std::string uri, std::function<void(VoidResult)> done) override
    {
        opened.push_back(std::move(uri));
        done(m_answer);
    }

    void reveal(std::filesystem::path, std::function<void(VoidResult)> done) override { done(Error("not used")); }

    std::vector<std::string> opened;

private:
    VoidResult m_answer;
};

TEST(NavigationGuard, OwnAndLocalAddressesNavigateWithoutTheOpener)
{
    RecordingOpener opener;
    std::vector<std::string> errors;
    NavigationGuardContext context { OWN_ORIGIN, opener, [&](const std::string& line) { errors.push_back(line); } };

    EXPECT_TRUE(navigation_guard("lumendesk://localhost/task/1", context));
    EXPECT_TRUE(navigation_guard("http://localhost:2620/", context));
    EXPECT_TRUE(navigation_guard("about:blank", context));
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(errors.empty());
}

TEST(NavigationGuard, ExternalAddressIsHandedOverWholeAndStopped)
{
    RecordingOpener opener;
    std::vector<std::string> errors;
    NavigationGuardContext context { OWN_ORIGIN, opener, [&](const std::string& line) { errors.push_back(line); } };

    EXPECT_FALSE(navigation_guard("https://example.com/a?b=1#c", context));
    EXPECT_FALSE(navigation_guard("mailto:team@example.com?subject=Hi", context));
    EXPECT_EQ(opener.opened, (std::vector<std::string> { "https://example.com/a?b=1#c", "mailto:team@example.com?subject=Hi" }));
    EXPECT_TRUE(errors.empty());
}

TEST(NavigationGuard, HandlerFailureIsReportedAndTheNavigationStillStopped)
{
    RecordingOpener opener(Error("Failed to open https://example.com/: No application is registered as handling this file"));
    std::vector<std::string> errors;
    NavigationGuardContext context { OWN_ORIGIN, opener, [&](const std::string& line) { errors.push_back(line); } };

    EXPECT_FALSE(navigation_guard("https://example.com/", context));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "[NavigationGuard] Failed to open external URL https://example.com/: No application is registered as handling this file");
}

TEST(NavigationGuard, TheTopLevelStaysOnTheOwnOriginAndFramesKeepTheLoopbackRule)
{
    // What a frame navigation does, what the same address does as the
    // window's own document, and whether that one is handed to the opener.
    struct Row {
        const char* url;
        bool frame_allowed;
        bool top_allowed;
        bool top_opened;
    };
    const Row rows[] = {
        { "lumendesk://localhost/task?taskId=1", true, true, false },
        { "LUMENDESK://LOCALHOST/", true, true, false },
        // Loopback servers (the live preview) show in frames only; as the
        // window's page they open in the browser like any web address.
        { "http://localhost:5173/login", true, false, true },
        { "http://127.0.0.1:5173/", true, false, true },
        { "http://[::1]:8080/", true, false, true },
        { "http://app.localhost/", true, false, true },
        { "https://example.com/", false, false, true },
        { "mailto:team@example.com", false, false, true },
        // Documents without an outside handler stay out of the top level.
        { "file:///home/user/report.html", true, false, false },
        { "data:text/html,<p>x</p>", true, false, false },
        { "blob:lumendesk://localhost/1b2c", true, false, false },
        { "about:blank", true, false, false },
        { "lumendesk://localhost.evil/", true, false, false },
        // The development server counts only in a build that names it, and
        // only on its exact origin.
        { "http://localhost:1420/", true, false, true },
    };
    for (const Row& row : rows) {
        RecordingOpener opener;
        std::vector<std::string> errors;
        NavigationGuardContext context { OWN_ORIGIN, opener, [&](const std::string& line) { errors.push_back(line); } };
        EXPECT_EQ(navigation_guard(row.url, context, NavigationLevel::Frame), row.frame_allowed) << row.url;
        opener.opened.clear();
        EXPECT_EQ(navigation_guard(row.url, context, NavigationLevel::TopLevel), row.top_allowed) << row.url;
        EXPECT_EQ(opener.opened, row.top_opened ? std::vector<std::string> { row.url } : std::vector<std::string> {}) << row.url;
        EXPECT_EQ(errors.size(), !row.top_allowed && !row.top_opened ? 1u : 0u) << row.url;
    }

    RecordingOpener opener;
    NavigationGuardContext development { OWN_ORIGIN, opener, [](const std::string&) {}, "http://localhost:1420" };
    for (const char* url : { "http://localhost:1420/", "http://localhost:1420", "http://LOCALHOST:1420/task?taskId=1", "http://localhost:1420#x" })
        EXPECT_TRUE(navigation_guard(url, development, NavigationLevel::TopLevel)) << url;
    for (const char* url : { "http://localhost:14200/", "http://localhost:1420.evil/", "http://localhost:1420@evil.example/", "https://localhost:1420/",
             "http://127.0.0.1:1420/" })
        EXPECT_FALSE(navigation_guard(url, development, NavigationLevel::TopLevel)) << url;
    EXPECT_TRUE(navigation_guard("lumendesk://localhost/", development, NavigationLevel::TopLevel));
}

} // namespace
} // namespace lumendesk
