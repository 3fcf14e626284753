/*
 * Checks the rules that decide which file paths, web addresses and programs a command may use.
 * Apart from the URL pattern test, which writes its patterns out, the scopes come from GrantTable,
 * so a changed grant shows up here. A path check answers with the real path to work on, and a
 * refusal names the input as it was given. Most tests run a list of inputs against the expected
 * verdict. The path tests resolve the home folder first, because answers are real paths and would
 * not compare equal to a home reached through a link.
 */
#include "facilities/grants.h"
#include "build_settings.h"
#include "facility_calls.h"
#include "facilities/scope.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace lumendesk;
using lumendesk::testing::TempHome;
namespace fs = std::filesystem;

namespace {

// Returns a copy, so the scope does not depend on the local table staying alive. If the table has
// no fs scope the result is an empty set.
ScopeSet fs_scope_of_table()
{
    auto table = GrantTable::standard();
    const ScopeSet* scope = table.global_scope("fs");
    return scope ? *scope : ScopeSet {};
}

// Only the home folder stands for a variable here, so the temporary folder
// (which holds the test's home) does not admit everything by itself.
PathVariables home_only(const fs::path& home)
{
    PathVariables variables;
    variables.home = home;
    return variables;
}

} // namespace

TEST(FsScope, AdmitsOnlyRealPathsInsideTheScope)
{
    TempHome home;
    fs::path root = fs::weakly_canonical(home.path());
    fs::create_directories(root / "docs/sub");
    lumendesk::testing::write_file(root / "docs/a.txt", "a");
    // These links lead out of the home as a folder, back into it, and out of it as a single file.
    // Where a link ends decides the verdict, not where it lies.
    fs::create_directory_symlink("/etc", root / "etc-link");
    fs::create_directory_symlink(root / "docs", root / "docs-link");
    fs::create_symlink("/etc/hostname", root / "hostname-link");
    FsScope scope(fs_scope_of_table(), home_only(root));

    struct Case {
        std::string path;
        bool admitted;
        std::string real; // the path to operate on, when admitted
    };
    const std::string h = root.native();
    // Parts that do not exist yet are admitted once the existing part in front is resolved, but
    // etc-link/not-there/x is still refused because that part leads to /etc. Comparison goes by
    // whole components: a home of /tmp/a does not cover /tmp/a-other/file. Relative paths are
    // refused, and ~ is not expanded. The last string needs its length of 7, since without it
    // construction would stop at the NUL and test plain /etc.
    const Case cases[] = {
        { h, true, h },
        { h + "/docs/a.txt", true, h + "/docs/a.txt" },
        { h + "/docs/new/deeper/file.txt", true, h + "/docs/new/deeper/file.txt" },
        { h + "/docs/sub/../a.txt", true, h + "/docs/a.txt" },
        { h + "/docs/", true, h + "/docs" },
        { h + "/docs-link/a.txt", true, h + "/docs/a.txt" },
        { "/etc/hostname", false, "" },
        { "/", false, "" },
        { h + "/../../etc/hostname", false, "" },
        { h + "/docs/../../../etc/hostname", false, "" },
        { h + "/etc-link/hostname", false, "" },
        { h + "/etc-link", false, "" },
        { h + "/hostname-link", false, "" },
        { h + "/etc-link/not-there/x", false, "" },
        { "docs/a.txt", false, "" },
        { "~/docs/a.txt", false, "" },
        { "./docs", false, "" },
        { "", false, "" },
        { h + "-other/file", false, "" },
        { std::string("/etc\0/x", 7), false, "" },
    };
    for (const auto& row : cases) {
        auto checked = scope.check(row.path);
        if (!row.admitted) {
            ASSERT_FALSE(checked.has_value()) << row.path << " admitted as " << checked->native();
            // The message repeats the path as asked for, not what it resolved to.
            EXPECT_EQ(checked.error().message(), "forbidden path: " + row.path);
            // A refused check holds no path, so the comparison below must be skipped.
            continue;
        }
        ASSERT_TRUE(checked.has_value()) << row.path << ": " << checked.error().message();
        EXPECT_EQ(checked->native(), row.real) << row.path;
    }
}

TEST(FsScope, EntriesActingOnTheLinkItselfStayInside)
{
    TempHome home;
    fs::path root = fs::weakly_canonical(home.path());
    fs::create_directory_symlink("/etc", root / "etc-link");
    FsScope scope(fs_scope_of_table(), home_only(root));

    // With NoFollow the last component is not resolved, so the answer is the link inside the home
    // and not /etc.
    auto link = scope.check((root / "etc-link").native(), FinalComponent::NoFollow);
    ASSERT_TRUE(link.has_value()) << link.error().message();
    EXPECT_EQ(*link, root / "etc-link");
    // Just the last component is spared: a link in the middle is still followed, which leads to
    // /etc/hostname.
    EXPECT_FALSE(scope.check((root / "etc-link/hostname").native(), FinalComponent::NoFollow).has_value());
    // A path that is itself the value of a variable, here the home, can be told apart from entries
    // inside it.
    EXPECT_TRUE(scope.is_variable_root(root));
    EXPECT_FALSE(scope.is_variable_root(root / "etc-link"));
}

TEST(FsScope, TheTableCoversHomeTemporaryAndTheUserFolders)
{
    TempHome home;
    fs::path root = fs::weakly_canonical(home.path());
    PathVariables variables;
    variables.home = root / "home";
    variables.temp = root / "tmp";
    // Placed outside root / "home", so the home cannot be what admits these two folders.
    variables.download = root / "elsewhere/Downloads";
    variables.document = root / "elsewhere/Documents";
    for (const auto& folder : { *variables.home, *variables.temp, *variables.download, *variables.document })
        fs::create_directories(folder);
    FsScope scope(fs_scope_of_table(), variables);

    // The last entry is a user folder itself, which is admitted along with what lies in it.
    for (const char* inside : { "home/x", "tmp/a/b", "elsewhere/Downloads/pkg.zip", "elsewhere/Documents" })
        EXPECT_TRUE(scope.check((root / inside).native()).has_value()) << inside;
    // The parent of two admitted folders is not admitted, nor is a sibling. "homework" begins with
    // the letters of "home" but is a different component.
    for (const char* outside : { "elsewhere", "elsewhere/Desktop/x", "homework" })
        EXPECT_FALSE(scope.check((root / outside).native()).has_value()) << outside;
}

TEST(UrlScope, MatchesSchemeHostPortAndPath)
{
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        { "https://api.example.com/*", "https://api.example.com/auth/login", true },
        { "https://api.example.com/*", "https://API.Example.com/", true },
        { "https://api.example.com/*", "https://api.example.com", true },
        { "https://api.example.com/*", "https://api.example.com:443/x", true },
        { "https://api.example.com/*", "https://api.example.com:8443/x", false },
        { "https://api.example.com/*", "http://api.example.com/x", false },
        { "https://api.example.com/*", "https://api.example.com.evil.net/x", false },
        { "https://api.example.com/*", "https://evil.net/?u=https://api.example.com/", false },
        { "https://api.example.com/*", "https://api.example.com@evil.net/x", false },
        { "https://*.example.com/*", "https://cdn.example.com/a", true },
        { "https://*.example.com/*", "https://a.b.example.com/a", true },
        { "https://*.example.com/*", "https://example.com/a", false },
        { "https://*.example.com/*", "https://badexample.com/a", false },
        { "https://store.example.com/app/release/*", "https://store.example.com/app/release/1.6.17/pkg.deb", true },
        { "https://store.example.com/app/release/*", "https://store.example.com/app/other/pkg.deb", false },
        { "https://store.example.com/app/release/*", "https://store.example.com/app/release/../other/pkg", false },
        { "https://store.example.com/app/release/*", "https://store.example.com/app/release/%2e%2e/%2e%2e/secret", false },
        { "https://store.example.com/app/release/*", "https://store.example.com/app/releases", false },
        { "http://127.0.0.1:8080/*", "http://127.0.0.1:8080/a", true },
        { "http://127.0.0.1:8080/*", "http://127.0.0.1:8081/a", false },
        { "http://127.0.0.1:8080/*", "http://127.0.0.1/a", false },
    };
    for (const auto& row : cases) {
        auto url = parse_http_url(row.url);
        // An address that does not parse counts as no match, so a false row may be refused at
        // either step.
        bool matched = url && url_pattern_matches(row.pattern, *url);
        EXPECT_EQ(matched, row.matches) << row.pattern << " vs " << row.url;
    }
    // Another scheme, no scheme, no host, and a space in the host are turned down by the parser
    // before patterns come into play.
    for (const char* invalid : { "ftp://api.example.com/x", "file:///etc/passwd", "api.example.com/x", "https://", "https://a b/" })
        EXPECT_FALSE(parse_http_url(invalid).has_value()) << invalid;
}

TEST(UrlScope, TheTableAdmitsOnlyTheFourHttpsEntries)
{
    // Fixed hosts are passed in so that the expectations do not change with the build settings.
    auto table = GrantTable::standard({ "oss.example.com", "www.example.com", "api.account.net", "account.net" });
    const ScopeSet& scope = *table.check("plugin:http|fetch_send", lumendesk::testing::own_page())->command_scope;
    EXPECT_TRUE(check_http_url(scope, "https://oss.example.com/lumendesk/desktop-release/lumendesk_1.6.17_amd64.deb").has_value());
    EXPECT_TRUE(check_http_url(scope, "https://www.example.com/download").has_value());
    EXPECT_TRUE(check_http_url(scope, "https://api.account.net/client/bootstrap").has_value());
    EXPECT_TRUE(check_http_url(scope, "https://eu.account.net/x").has_value());
    // The first address has an admitted host but the wrong folder, and the second the right host
    // without https, so host, path and scheme each count.
    for (const char* refused : { "https://oss.example.com/other/pkg", "http://www.example.com/", "https://localhost:2620/health",
                                 "https://account.net/", "https://example.org/" }) {
        auto checked = check_http_url(scope, refused);
        ASSERT_FALSE(checked.has_value()) << refused;
        EXPECT_EQ(checked.error().message(), std::string("url not allowed on the configured scope: ") + refused);
    }
}

// The hosts this program is built with: the account domain is the account
// host without its first label, never a bare top-level domain.
TEST(UrlScope, TheBuiltInHostsAdmitTheAccountDomainOnly)
{
    ScopeHosts hosts = ScopeHosts::build_settings();
    // A domain without a dot would be a bare top-level one, and a wildcard over it would admit
    // nearly any host.
    ASSERT_NE(hosts.account_domain.find('.'), std::string::npos) << hosts.account_domain;
    // The added dot makes the match end on a whole label: "badaccount.net" does not count as lying
    // under "account.net".
    EXPECT_TRUE(hosts.account_host == hosts.account_domain || hosts.account_host.ends_with("." + hosts.account_domain)) << hosts.account_host;
    EXPECT_EQ(hosts.account_domain, std::string(ACCOUNT_SERVICE_DOMAIN)) << "the policy and the scope name one domain";

    auto table = GrantTable::standard(hosts);
    const ScopeSet& scope = *table.check("plugin:http|fetch", lumendesk::testing::own_page())->command_scope;
    EXPECT_TRUE(check_http_url(scope, "https://" + hosts.account_host + "/auth/me").has_value());
    EXPECT_TRUE(check_http_url(scope, "https://eu." + hosts.account_domain + "/x").has_value());
    std::string top_level = hosts.account_domain.substr(hosts.account_domain.rfind('.') + 1);
    // The second address merely begins with the account domain; its real host belongs to somebody
    // else.
    for (const std::string& refused : { "https://example." + top_level + "/", "https://" + hosts.account_domain + ".evil.net/" })
        EXPECT_FALSE(check_http_url(scope, refused).has_value()) << refused;
}

TEST(OpenerScope, AdmitsMailTelephoneAndWebAddressesOnly)
{
    auto table = GrantTable::standard();
    const ScopeSet& scope = *table.global_scope("opener");
    // The scheme is compared without regard to case, as the last entry shows.
    for (const char* admitted : { "https://example.com/a?b=c", "http://example.com", "mailto:someone@example.com", "tel:+861234", "HTTPS://example.com/" })
        EXPECT_TRUE(check_opener_url(scope, admitted).has_value()) << admitted;
    // A web address needs a host without spaces, and a line break is refused even behind an
    // admitted scheme such as mailto.
    for (const char* refused : { "file:///etc/passwd", "/home/user/a.pdf", "javascript:alert(1)", "smb://server/share",
                                 "https://", "https://exa mple.com", "mailto:a@b.c\nx" }) {
        auto checked = check_opener_url(scope, refused);
        ASSERT_FALSE(checked.has_value()) << refused;
        EXPECT_EQ(checked.error().message(), std::string("url not allowed on the configured scope: ") + refused);
    }
}

TEST(ShellScope, ExecuteAdmitsTheTwoSidecarsWithoutArgumentsAndSpawnNothing)
{
    auto table = GrantTable::standard();
    const ScopeSet* execute = table.command_scope(6);
    // A null scope admits nothing, as the end of this test shows, so the refusals below would
    // prove little without this check.
    ASSERT_NE(execute, nullptr);
    struct Case {
        const char* program;
        bool sidecar;
        std::vector<std::string> arguments;
        bool admitted;
    };
    // Name, sidecar flag and arguments must all fit: an admitted name is refused with arguments or
    // when not run as a sidecar, and "claude" does not pass for "claude-code".
    const Case cases[] = {
        { "lumendesk-api", true, {}, true },
        { "claude-code", true, {}, true },
        { "lumendesk-api", true, { "--port", "1" }, false },
        { "lumendesk-api", false, {}, false },
        { "claude", true, {}, false },
        { "/bin/sh", false, { "-c", "id" }, false },
    };
    for (const auto& row : cases) {
        auto checked = check_shell_program(execute, table.global_scope("shell"), row.program, row.sidecar, row.arguments);
        EXPECT_EQ(checked.has_value(), row.admitted) << row.program;
        if (!checked) {
            // The message names the program even when the arguments or the flag were the reason.
            EXPECT_EQ(checked.error().message(), std::string("program not allowed on the configured shell scope: ") + row.program);
        }
    }
    // spawn has no scope id and the shell facility no global scope.
    EXPECT_FALSE(check_shell_program(nullptr, table.global_scope("shell"), "lumendesk-api", true, {}).has_value());
}
