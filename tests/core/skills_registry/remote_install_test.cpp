/*
 * Drives install_remote_skill from download to installed skill against a server on the loopback
 * interface. PackageServer builds packages in memory from the code in the URL, and InstallHome
 * supplies the folders and the app for one run. After the call the tests read the result or error
 * text, the transaction lines and what is left on disk, above all whether a download folder stayed
 * behind. The limits from quick_download_limits go into each call, so the stalled and oversized
 * replies end in an error.
 */
#include "skills_registry/remote_install.h"

#include "common/clock.h"
#include "http_client/download_routes.h"
#include "http_client/self_signed_server.h"
#include "install_fixture.h"
#include "zip/zip_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace lumendesk;
using namespace lumendesk::testing;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

// The code is used both as the single top folder of the archive and as the name in SKILL.md, so a
// test can predict the installed code from the URL alone.
std::string package_zip(const std::string& code, const std::string& version)
{
    return lumendesk::testing::zip::build_zip({ lumendesk::testing::zip::stored_entry(code + "/", ""),
                            lumendesk::testing::zip::stored_entry(code + "/SKILL.md", skill_md(code, { "version: " + version })),
                            lumendesk::testing::zip::stored_entry(code + "/run.py", "print('hi')\n") });
}

// Routes are added before the server starts, and the constructor starts it, so url() can be used
// as soon as the object exists. The handlers capture nothing and therefore hold no reference to
// this object.
struct PackageServer {
    LoopbackHttpServer server;

    PackageServer()
    {
        auto& routes = server.routes();
        // The captured part is the skill code: /pkg/remote-notes.zip answers a package
        // "remote-notes" at version 2.0.0. Only lower-case letters and hyphens match.
        routes.Get(R"(/pkg/([a-z-]+)\.zip)", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(package_zip(request.matches[1], "2.0.0"), "application/zip");
        });
        // A sign-in page sent with a success status: the download itself works, and the failure
        // has to come from reading the body as a zip archive.
        routes.Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<!doctype html><title>Sign in</title>", "text/html");
        });
        add_download_routes(server, "/pkg/hopped.zip");
        server.start();
    }
    std::string url(const std::string& path) const { return server.url(path); }
};

// The error_code overloads keep the search from throwing. If the installs folder does not exist,
// ec is set, the loop is skipped and the answer is false, which is the wanted result for a
// clean-up check.
bool has_download_folder(const InstallHome& at)
{
    std::error_code ec;
    for (auto it = fs::directory_iterator(at.paths.installs_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().native().starts_with("skill-remote-download-"))
            return true;
    }
    return false;
}

TEST(InstallRemoteSkill, InstallsThenUpgradesWithTheExpectedVersion)
{
    InstallHome at;
    PackageServer server;

    // The package says 2.0.0 but the caller expects 2.1.0, and the caller's version ends up in the
    // entry. The second call passes no version and gets the package's 2.0.0.
    auto first = install_remote_skill(at.app, server.url("/pkg/remote-notes.zip"), std::string("2.1.0"), quick_download_limits());
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->imported_skill.code, "remote-notes");
    EXPECT_EQ(first->imported_skill.version, "2.1.0");
    EXPECT_EQ(first->imported_skill.source_type, "repo");
    EXPECT_EQ(transaction_lines(at.paths).back()["type"], "install_remote");
    EXPECT_FALSE(has_download_folder(at));

    // Written between the two installs as data the user created; the package does not contain this
    // file, so it survives only if the upgrade carries it over.
    write_file(at.skill("remote-notes") / ".skilldata" / "token.json", "mine");
    auto upgrade = install_remote_skill(at.app, server.url("/pkg/remote-notes.zip"), std::nullopt, quick_download_limits());
    ASSERT_TRUE(upgrade) << upgrade.error().message();
    EXPECT_EQ(upgrade->imported_skill.version, "2.0.0");
    // The same URL is logged as an upgrade this time because the code is already installed.
    EXPECT_EQ(transaction_lines(at.paths).back()["type"], "upgrade_remote");
    EXPECT_EQ(read_file(at.skill("remote-notes") / ".skilldata" / "token.json"), "mine");
    EXPECT_EQ(entries_in(at.paths.backups_dir), 0u);
    EXPECT_EQ(entries_in(at.paths.installs_dir), 0u);
}

TEST(InstallRemoteSkill, FailuresAnswerTheirTextAndLeaveNoDownloadFolder)
{
    PackageServer server;
    const std::string hint = ". The package URL may be a private object storage link that requires a temporary signed URL";
    // Only the start of the message is compared, because the rest can depend on the system or the
    // HTTP library.
    struct Row {
        std::string url;
        std::string error_start;
    };
    // The hint about signed URLs belongs to 401 and 403 only. /hop/11 is one redirect more than
    // the ten that FollowsTenRedirects accepts, and the /to rows begin with an allowed http URL
    // and must still fail when the redirect leads to ftp or file.
    const Row rows[] = {
        { "   ", "Package URL is required" },
        { server.url("/status/401"), "Failed to download remote skill package: HTTP 401 Unauthorized" + hint },
        { server.url("/status/403"), "Failed to download remote skill package: HTTP 403 Forbidden" + hint },
        { server.url("/status/404"), "Failed to download remote skill package: HTTP 404 Not Found" },
        { server.url("/page"), "Failed to read zip archive " },
        { server.url("/hop/11"), "Failed to download remote skill package: " },
        { server.url("/to?u=ftp://127.0.0.1/skill.zip"), "Failed to download remote skill package: " },
        { server.url("/to?u=file:///etc/hostname"), "Failed to download remote skill package: " },
        { "ftp://127.0.0.1/skill.zip", "Failed to download remote skill package: URL scheme is not allowed: ftp" },
        { server.url("/stall"), "Failed to read remote skill package: " },
        { server.url("/trickle"), "Failed to read remote skill package: the download averaged less than 1024 bytes a second" },
        { server.url("/big"), "Failed to read remote skill package: the response body is larger than the limit" },
    };
    for (const auto& row : rows) {
        InstallHome at;
        auto result = install_remote_skill(at.app, row.url, std::nullopt, quick_download_limits());
        ASSERT_FALSE(result) << row.url;
        EXPECT_EQ(result.error().message().rfind(row.error_start, 0), 0u) << row.url << ": " << result.error().message();
        // A prefix match would also accept a 404 message with the hint appended, so this row is
        // compared in full.
        if (row.error_start.find("HTTP 404") != std::string::npos) {
            EXPECT_EQ(result.error().message(), row.error_start);
        }
        EXPECT_FALSE(has_download_folder(at)) << row.url;
        EXPECT_FALSE(fs::exists(at.skill("hopped"))) << row.url;
    }
}

TEST(InstallRemoteSkill, NeverSharesADownloadFolderWithAnotherCall)
{
    // Freezing the clock makes the folder name predictable: 1781551260123 milliseconds is
    // 2026-06-15 19:21:00.123 UTC, which gives the suffix 20260615192100123.
    set_clock_for_testing([] { return TimePoint(std::chrono::milliseconds(1781551260123)); });
    InstallHome at;
    PackageServer server;
    // Another call that began in the same millisecond.
    fs::path other = at.paths.installs_dir / "skill-remote-download-20260615192100123";
    write_file(other / "skill.zip", "the other call's package");

    auto result = install_remote_skill(at.app, server.url("/pkg/remote-notes.zip"), std::nullopt, quick_download_limits());
    // Reset before the assertions, since a failing ASSERT returns at once and would leave the
    // frozen clock to later tests.
    reset_clock_for_testing();

    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(read_file(other / "skill.zip"), "the other call's package");
    // The one entry left is the other call's folder; this call has removed its own.
    EXPECT_EQ(entries_in(at.paths.installs_dir), 1u);
}

TEST(InstallRemoteSkill, FollowsTenRedirects)
{
    // Ten is the highest count that still succeeds, and the last hop ends at the package "hopped".
    InstallHome at;
    PackageServer server;
    auto result = install_remote_skill(at.app, server.url("/hop/10"), std::nullopt, quick_download_limits());
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->imported_skill.code, "hopped");
    EXPECT_FALSE(has_download_folder(at));
}

TEST(InstallRemoteSkill, RefusesASelfSignedServer)
{
    InstallHome at;
    LoopbackHttpServer server(make_self_signed_https_server());
    // The route would answer with a valid package, so a refusal can only come from connecting to
    // the server, before any archive is read.
    server.routes().Get("/pkg.zip", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(package_zip("tls-skill", "1.0.0"), "application/zip");
    });
    server.start("https");
    auto result = install_remote_skill(at.app, server.url("/pkg.zip"), std::nullopt, quick_download_limits());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message().rfind("Failed to download remote skill package: ", 0), 0u);
    EXPECT_FALSE(fs::exists(at.skill("tls-skill")));
    EXPECT_FALSE(has_download_folder(at));
}

TEST(InstallRemoteSkill, AppliesTheLocalGate)
{
    struct Row {
        std::string name;
        std::string code;
        bool blocking_report;
        std::string error;
    };
    // The first row is a new code that the validator blocks; the second collides with the pinned
    // skill installed below and is refused without a blocking report.
    const Row rows[] = {
        { "blocked package", "risky", true, "Skill risky is blocked from installation: High-risk behavior detected by skill-validator" },
        { "pinned skill", "skill-validator", false,
          "Skill skill-validator is blocked from installation: Skill skill-validator 已存在且已锁定，不支持直接替换" },
    };
    PackageServer server;
    for (const auto& row : rows) {
        InstallHome at;
        write_file(at.skill("skill-validator") / "SKILL.md", skill_md("skill-validator"));
        write_registry(at.paths, { pinned_entry("skill-validator") });
        if (row.blocking_report)
            at.set_report(BLOCKING_REPORT);
        // The snapshot is taken after the setup, so a difference can only come from the install
        // call.
        auto before = tree_of(at.paths.root / "skills");

        auto result = install_remote_skill(at.app, server.url("/pkg/" + row.code + ".zip"), std::nullopt, quick_download_limits());

        ASSERT_FALSE(result) << row.name;
        EXPECT_EQ(result.error().message(), row.error) << row.name;
        EXPECT_EQ(tree_of(at.paths.root / "skills"), before) << row.name;
        EXPECT_EQ(entries_in(at.paths.installs_dir), 0u) << row.name;
    }
}

} // namespace
