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

} // namespace
} // namespace lumendesk
