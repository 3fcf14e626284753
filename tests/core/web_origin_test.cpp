/*
 * Pins down two text-level rules: which page addresses count as the application's own, and the
 * exact wording of the content security policy. Addresses go through is_own_page one by one, and
 * the policy is compared as finished text, so a change in order, spacing or sources shows up here.
 */
#include "build_settings.h"
#include "web_origin/content_security_policy.h"
#include "web_origin/own_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace lumendesk;

TEST(OwnOrigin, OnlyPagesOfTheApplicationSchemeAndHostAreOurs)
{
    // Scheme and host must match as a whole: a longer host name, a port, a user name or a blob:
    // wrapper makes the page foreign, while a path, query or fragment changes nothing.
    const std::pair<const char*, bool> cases[] = {
        { "lumendesk://localhost/", true },
        { "lumendesk://localhost", true },
        { "lumendesk://localhost/task?taskId=1", true },
        { "lumendesk://localhost?x", true },
        { "lumendesk://localhost#top", true },
        { "lumendesk://localhost.evil.example/", false },
        { "lumendesk://localhost:8080/", false },
        { "lumendesk://user@localhost/", false },
        { "lumendesk://other/", false },
        { "blob:lumendesk://localhost/5f0c", false },
        { "http://localhost/", false },
        { "http://127.0.0.1:5173/", false },
        { "about:blank", false },
        { "", false },
    };
    for (const auto& [url, own] : cases)
        EXPECT_EQ(is_own_page(url), own) << url;
}

TEST(ContentSecurityPolicy, EightDirectivesInOrderWithTheAccountServiceFromTheBuild)
{
    const std::string host(ACCOUNT_SERVICE_HOST);
    const std::string domain(ACCOUNT_SERVICE_DOMAIN);
    EXPECT_EQ(format_policy(content_security_policy_directives()),
        "default-src 'self'; "
        "connect-src 'self' http://localhost:* ws://localhost:* wss://localhost:* https://" + host + " https://*." + domain + "; "
        "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
        "style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: blob: https:; "
        "font-src 'self' data:; "
        "media-src 'self' blob:; "
        "frame-src 'self' blob: data: http://localhost:* http://127.0.0.1:*;");
    // The leading dot makes the match end at a label boundary, so a host that merely ends in the
    // same letters does not count.
    EXPECT_TRUE(host.ends_with("." + domain) || host == domain);
}

TEST(ContentSecurityPolicy, PageHashesGoIntoScriptSrcOnly)
{
    const std::string policy = policy_for_page({ "'sha256-a='", "'sha256-b='" });
    EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' 'unsafe-eval' 'sha256-a=' 'sha256-b=';"), std::string::npos) << policy;
    // The semicolon straight after 'unsafe-inline' shows that no hash was added to this directive.
    EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline';"), std::string::npos) << policy;
}
