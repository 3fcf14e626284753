/*
 * Tests the endpoints that read, list and open files, serve a folder as a preview, and fetch a web
 * page's title and description. The tests build small trees under the fixture's home and data
 * folders, call the server with JSON bodies, and compare status and reply. Refusals get as much
 * attention as successes: relative paths, paths that leave the home folder and links that point
 * out of it. The last test calls the metadata parser directly, without a server.
 */
#include "stand_in_fixture.h"

#include "page_metadata.h"

#include <thread>

namespace lumendesk::api::testing {

namespace {

class FilesTest : public StandInTest {};

} // namespace

TEST_F(FilesTest, PathsStayInsideTheHomeFolder)
{
    write_text(home() / "notes" / "a.md", "# A\n");
    TempFolder outside;
    write_text(outside.path() / "secret.txt", "secret");
    // The link's own path lies inside the home folder while its target does not, so only a check
    // on the resolved path can catch it.
    fs::create_directory_symlink(outside.path(), home() / "notes" / "link-out");

    struct Case {
        Json body;
        int status;
    };
    // The status separates two kinds of refusal: 400 for a path that is not usable as given
    // (empty, relative, or "~" without expandHome) and 403 for an absolute path that ends up
    // outside the home folder.
    const Case cases[] = {
        { { { "path", (home() / "notes" / "a.md").string() } }, 200 },
        { { { "path", "~/notes/a.md" }, { "expandHome", true } }, 200 },
        { { { "path", "~/notes/a.md" } }, 400 },                                  // "~" only with expandHome
        { { { "path", "notes/a.md" } }, 400 },                                    // relative
        { { { "path", (home() / ".." / outside.path().filename() / "secret.txt").string() } }, 403 },
        { { { "path", "/etc/passwd" } }, 403 },
        { { { "path", (home() / "notes" / "link-out" / "secret.txt").string() } }, 403 }, // a link out
        { { { "path", "" } }, 400 },
    };
    auto http = client();
    for (const Case& c : cases) {
        auto [status, reply] = post_json(http, "/files/read", c.body);
        EXPECT_EQ(status, c.status) << c.body.dump();
        if (c.status == 200) {
            // Both accepted rows name the same file, once in full and once through "~".
            EXPECT_EQ(reply["content"], "# A\n");
        } else {
            EXPECT_EQ(reply["success"], false);
        }
    }
}

TEST_F(FilesTest, ReaddirStatAndSkillsDirDescribeTheFolders)
{
    write_text(home() / "work" / "b.txt", "bb");
    write_text(home() / "work" / "sub" / "deeper" / "c.txt", "c");
    fs::create_directories(data() / "skills" / "pdf");
    auto http = client();

    // Depth 1 is the content of work and depth 2 the content of sub. So "deeper" is listed, but
    // its c.txt is not, and its children come back empty.
    auto [status, tree] = post_json(http, "/files/readdir", { { "path", (home() / "work").string() }, { "maxDepth", 2 } });
    ASSERT_EQ(status, 200);
    // Stops the test before the entries are indexed below.
    ASSERT_EQ(tree["files"].size(), 2u);
    // By name alone "b.txt" would come before "sub", so this order shows that folders are sorted
    // ahead of files.
    EXPECT_EQ(tree["files"][0]["name"], "sub") << "folders first";
    EXPECT_EQ(tree["files"][0]["isDir"], true);
    EXPECT_EQ(tree["files"][0]["children"][0]["name"], "deeper");
    EXPECT_TRUE(tree["files"][0]["children"][0]["children"].empty()) << "depth 2 stops there";
    EXPECT_EQ(tree["files"][1]["path"], (home() / "work" / "b.txt").string());

    auto [stat_status, stat] = post_json(http, "/files/stat", { { "path", (home() / "work" / "b.txt").string() } });
    EXPECT_EQ(stat["exists"], true);
    EXPECT_EQ(stat["size"], 2);
    // A missing path is a normal answer with exists set to false, which lets callers probe for a
    // file.
    auto [missing_status, missing] = post_json(http, "/files/stat", { { "path", (home() / "nothing").string() } });
    EXPECT_EQ(missing["exists"], false);

    auto [dirs_status, dirs] = get_json(http, "/files/skills-dir");
    ASSERT_GE(dirs["directories"].size(), 1u);
    EXPECT_EQ(dirs["directories"][0]["path"], (data() / "skills").string());
    EXPECT_EQ(dirs["directories"][0]["exists"], true);

    // Without a desktop session nothing can be opened, and that is said.
    auto [open_status, opened] = post_json(http, "/files/open", { { "path", "~/work" }, { "expandHome", true } });
    EXPECT_EQ(opened["success"], false);
    EXPECT_TRUE(opened["error"].is_string());
}

TEST_F(FilesTest, OpenInEditorNeedsAFileInsideTheHomeFolder)
{
    fs::create_directories(home() / "work");
    struct Case {
        Json body;
        int status;
    };
    // Every row is a refusal: 404 when there is no regular file at a path inside the home folder,
    // 403 outside it, 400 for a relative path.
    const Case cases[] = {
        { { { "path", (home() / "work").string() } }, 404 },                 // a folder
        { { { "path", (home() / "work" / "missing.md").string() } }, 404 },
        { { { "path", "/etc/hostname" } }, 403 },
        { { { "path", "work/a.md" } }, 400 },
    };
    auto http = client();
    for (const Case& c : cases) {
        auto [status, reply] = post_json(http, "/files/open-in-editor", c.body);
        EXPECT_EQ(status, c.status) << c.body.dump();
        EXPECT_EQ(reply["success"], false) << c.body.dump();
    }
}

// Start answers at once with "starting" and the preview comes up in the background, so its address
// has to be fetched from the status endpoint.
TEST_F(FilesTest, PreviewGoesFromStartingToRunningAndStops)
{
    fs::path site = data() / "sessions" / "s1";
    write_text(site / "index.html", "<h1>预览</h1>");
    auto http = client();
    auto [status, started] = post_json(http, "/preview/start", { { "taskId", "t1" }, { "workDir", site.string() } });
    ASSERT_EQ(status, 200);
    EXPECT_EQ(started["status"], "starting");

    Json running;
    // Waits at most 100 times 50 ms, about 5 s. Any status other than "starting" ends the loop, so
    // a failed start shows up at once in the assertion below together with the full reply.
    for (int attempt = 0; attempt < 100; ++attempt) {
        running = get_json(http, "/preview/status/t1").second;
        if (running["status"] != "starting")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(running["status"], "running") << running.dump();
    int port = running["hostPort"];
    EXPECT_NE(port, server().port()) << "a preview has an origin of its own";
    EXPECT_EQ(running["url"], "http://localhost:" + std::to_string(port) + "/");
    httplib::Client site_client("127.0.0.1", port);
    auto page = site_client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "<h1>预览</h1>");
    // Tries to climb out of the served folder with "..". Any error status will do, as long as the
    // file is not delivered.
    EXPECT_GE(site_client.Get("/../../.lumendesk/stand-in/accounts.json")->status, 400);

    auto [stop_status, stopped] = post_json(http, "/preview/stop", { { "taskId", "t1" } });
    EXPECT_EQ(stop_status, 200);
    EXPECT_EQ(get_json(http, "/preview/status/t1").second["status"], "stopped");
    // After the stop nothing answers on the preview's port, so the client returns an empty result
    // and not an error page.
    EXPECT_FALSE(site_client.Get("/"));

    // A folder outside the home folder is turned down at start, with 400 here where /files/read
    // uses 403.
    auto [bad_status, bad] = post_json(http, "/preview/start", { { "taskId", "t2" }, { "workDir", "/etc" } });
    EXPECT_EQ(bad_status, 400);
    EXPECT_EQ(get_json(http, "/preview/node-available").second["available"], true);
}

TEST_F(FilesTest, FetchMetadataReadsTitleAndDescription)
{
    // The page comes from a server inside the test, so the result does not depend on the network.
    httplib::Server page_server;
    page_server.Get("/paper", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><head><title> 光合作用 &amp; 碳 </title>"
                             "<meta name=\"description\" content=\"A review of &quot;C4&quot; plants\"></head></html>",
                             "text/html");
    });
    // Binding first gives the port number that the request URL needs; listening then blocks, which
    // is why it runs in a thread.
    int port = page_server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { page_server.listen_after_bind(); });

    auto http = client();
    auto [status, reply] = post_json(http, "/files/fetch-metadata", { { "url", "http://127.0.0.1:" + std::to_string(port) + "/paper" } });
    // Stopping makes listen_after_bind return, without which join would wait forever. Both come
    // before the ASSERT, whose early return would otherwise destroy a running thread.
    page_server.stop();
    serving.join();
    ASSERT_EQ(status, 200) << reply.dump();
    // The spaces around the title are trimmed and &amp; is decoded to "&".
    EXPECT_EQ(reply["title"], "光合作用 & 碳");
    EXPECT_EQ(reply["description"], "A review of \"C4\" plants");

    // Only the scheme is wrong here; the refusal is reported through success in the reply body.
    auto [ftp_status, ftp] = post_json(http, "/files/fetch-metadata", { { "url", "ftp://example.org/x" } });
    EXPECT_EQ(ftp["success"], false);
}

TEST(PageMetadata, FallsBackToOpenGraphAndIgnoresLookalikeAttributes)
{
    // With no title element, og:title is used. The data-name attribute must not be taken for name,
    // or the description would be "no". The last tag has content ahead of property, and its
    // entities are hexadecimal and decimal: &#x4E2D; is 中 and &#25991; is 文.
    auto metadata = parse_page_metadata("<meta property='og:title' content='OG 标题'>"
                                        "<meta data-name=\"description\" content=\"no\">"
                                        "<meta content=\"&#x4E2D;&#25991;\" property=\"og:description\">");
    EXPECT_EQ(metadata.title, "OG 标题");
    EXPECT_EQ(metadata.description, "中文");
}

} // namespace lumendesk::api::testing
