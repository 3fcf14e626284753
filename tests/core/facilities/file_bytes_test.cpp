/*
 * Sends hand-built byte requests for reading and writing files to a facility host and checks
 * status, headers and the bytes on disk. A request starts out acceptable, a test changes what it
 * wants to try, and a helper waits for the callback and hands back the response. Reads may come
 * back as an open file with an offset and a length instead of a body, so the tests fetch the
 * contents through one function that knows both. Most refusals are compared with the text of the
 * matching JSON command on the same host, which keeps the two ways in agreement.
 */
#include "bridge/file_bytes.h"
#include "bridge/invoke_router.h"
#include "facilities/facility_host.h"
#include "facility_calls.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cctype>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace lumendesk;
using lumendesk::testing::error_text;
using lumendesk::testing::invoke_and_wait;
using lumendesk::testing::own_page;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
namespace fs = std::filesystem;

namespace {

// Percent-encodes a path for a query, byte by byte, so a character of several bytes becomes
// several escapes. A space turns into "%20", and the three bytes of "论" into "%E8%AE%BA". Slashes
// stay as they are.
std::string encoded(std::string_view text)
{
    std::string out;
    // The bytes must be unsigned: std::isalnum is undefined for negative values other than EOF,
    // and a negative number would not format as two hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_')
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

class FileBytes : public ::testing::Test {
protected:
    // Builds a request that passes the checks on its origin, so a test that spoils one field knows
    // that this field caused the refusal.
    FileBytesRequest request(std::string method, std::string command, std::string query, std::string body = {})
    {
        FileBytesRequest made;
        made.method = std::move(method);
        made.path = std::string(FILE_BYTES_PREFIX) + command;
        made.query = std::move(query);
        // Without this header a request is answered as one from a foreign page. Tests that add
        // headers must keep it.
        made.headers = { { std::string(FILE_BYTES_HEADER), "1" } };
        made.body = std::move(body);
        made.context = own_page();
        return made;
    }

    // Turns the callback into a plain return value. The promise is shared with the callback, so it
    // stays alive wherever the callback is kept; a second response would throw, since a promise
    // can be set once.
    FileBytesResponse serve(FileBytesRequest made)
    {
        auto promise = std::make_shared<std::promise<FileBytesResponse>>();
        auto future = promise->get_future();
        serve_file_bytes(*host, std::move(made), [promise](FileBytesResponse response) { promise->set_value(std::move(response)); });
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns a response.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }

    // What the web view would send: the body, or the streamed part of the file.
    static std::string contents(FileBytesResponse& response)
    {
        if (!response.file)
            return response.body;
        // pread reads at the given offset and leaves the descriptor's own position alone. The
        // single call has to fill the whole buffer, so a file shorter than the promised length is
        // noticed.
        std::string bytes(response.length, '\0');
        EXPECT_EQ(::pread(response.file->read_file.get(), bytes.data(), bytes.size(), static_cast<off_t>(response.offset)),
            static_cast<ssize_t>(bytes.size()));
        return bytes;
    }

    // Compares names with their exact case and gives an empty string for a missing header, which
    // then fails the comparison in the test.
    static std::string header(const FileBytesResponse& response, std::string_view name)
    {
        for (const auto& [key, value] : response.headers) {
            if (key == name)
                return value;
        }
        return "";
    }

    TempHome home;
    // Links in the temporary path are resolved up front, so that paths built from `root` are
    // already in their real form.
    fs::path root = fs::weakly_canonical(home.path());
    // Declared before the host that is made from it, and therefore destroyed after it.
    PlatformServices services;
    std::unique_ptr<FacilityHost> host = make_facility_host(services);
};

} // namespace

TEST_F(FileBytes, WritesAndReadsBackWholeAndInRanges)
{
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.push_back(static_cast<char>((i * 7919) & 0xff));
    // The space and the non-ASCII letters make sure the path survives encoding in the query and
    // decoding on the other side.
    const fs::path file = root / "papers dir" / "论文 1.pdf";
    fs::create_directories(file.parent_path());
    const std::string query = "path=" + encoded(file.native());

    auto written = serve(request("POST", "write_file", query, bytes));
    EXPECT_EQ(written.status, 204) << written.body;
    EXPECT_EQ(read_file(file), bytes);
    // With append=1 the four bytes of "tail" go behind the existing content, so the file grows
    // from 300000 to 300004 bytes.
    auto appended = serve(request("POST", "write_file", query + "&append=1", "tail"));
    EXPECT_EQ(appended.status, 204) << appended.body;
    bytes += "tail";
    EXPECT_EQ(read_file(file), bytes);

    // A file made with the mode it is given.
    const fs::path private_file = root / "papers dir" / "upload.pdf";
    // The mode is passed in decimal: 384 is 0600 in octal (6 * 64), read and write for the owner
    // alone.
    auto made = serve(request("POST", "write_file", "path=" + encoded(private_file.native()) + "&mode=384", bytes));
    EXPECT_EQ(made.status, 204) << made.body;
    EXPECT_EQ(fs::status(private_file).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(private_file), bytes);

    auto whole = serve(request("GET", "read_file", query));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(header(whole, "Content-Length"), std::to_string(bytes.size()));
    EXPECT_EQ(contents(whole), bytes);

    struct Case {
        const char* range;
        int status;
        std::uint64_t first;
        std::uint64_t length;
    };
    const std::uint64_t size = bytes.size();
    // With a size of 300004, "bytes=-10" means the last ten bytes, from 299994 on, and an end
    // beyond the file is cut, so "bytes=299990-999999999" gives 14 bytes. Only a start beyond the
    // end is an error; a range that cannot be used is ignored and answered with 200.
    const Case cases[] = {
        { "bytes=0-99", 206, 0, 100 },
        { "bytes=1000-", 206, 1000, size - 1000 },
        { "bytes=-10", 206, size - 10, 10 },
        { "bytes=299990-999999999", 206, 299990, size - 299990 },
        { "bytes=5-2", 200, 0, size },     // not a range: the whole file
        { "items=0-1", 200, 0, size },
        { "bytes=0-1,5-6", 200, 0, size }, // several ranges: the whole file
        { "bytes=999999999-", 416, 0, 0 },
    };
    for (const Case& row : cases) {
        auto made = request("GET", "read_file", query);
        made.headers["range"] = row.range;
        auto answer = serve(std::move(made));
        EXPECT_EQ(answer.status, row.status) << row.range;
        // A 416 answer has no contents to compare, but it must name the real size so that the
        // caller can ask again.
        if (row.status == 416) {
            EXPECT_EQ(header(answer, "Content-Range"), "bytes */" + std::to_string(size)) << row.range;
            continue;
        }
        EXPECT_EQ(contents(answer), bytes.substr(row.first, row.length)) << row.range;
        if (row.status == 206) {
            // The last position in the header is inclusive, hence the - 1: the first row gives
            // "bytes 0-99/300004".
            EXPECT_EQ(header(answer, "Content-Range"), fmt::format("bytes {}-{}/{}", row.first, row.first + row.length - 1, size)) << row.range;
        }
    }
}

// A write replaces the file completely or not at all. The rows try a wrong length and a page that
// loses interest, and after each failure the old text must still be there.
TEST_F(FileBytes, AWriteTheBodyOrThePageFailedLeavesTheFileAsItWas)
{
    const fs::path file = root / "papers" / "paper.pdf";
    fs::create_directories(file.parent_path());
    lumendesk::testing::write_file(file, "the old paper");
    const std::string query = "path=" + encoded(file.native());
    const std::string body(3 << 20, 'n');

    // How often the page says it still waits before it has given the
    // request up: at once, or only once the write is under way (the bytes
    // on the disk, not yet in the file's place).
    struct Case {
        const char* what;
        std::string length;  // the Content-Length the request says it has
        int answers_before_giving_up; // -1: never gives up
        std::string extra;   // more of the query
        int status;
    };
    // The successful row comes last on purpose: it replaces "the old paper", which the rows before
    // it expect to find. New failing rows belong above it.
    const Case cases[] = {
        { "a body shorter than its length", std::to_string(body.size() + 1), -1, "", 400 },
        { "a body longer than its length", std::to_string(body.size() - 1), -1, "", 400 },
        { "a length that is no number", "3x", -1, "", 400 },
        { "given up before the write", std::to_string(body.size()), 0, "", 400 },
        { "given up while the write was under way", std::to_string(body.size()), 1, "", 400 },
        { "an append given up", std::to_string(body.size()), 1, "&append=1", 400 },
        { "a whole body, still wanted", std::to_string(body.size()), -1, "", 204 },
    };
    for (const Case& row : cases) {
        auto made = request("POST", "write_file", query + row.extra, body);
        made.headers["content-length"] = row.length;
        // The counter is shared because the callback may be copied, and the copies have to count
        // together.
        auto asked = std::make_shared<int>(0);
        // With a limit of 0 the first question is already answered with no. With 1 the first
        // answer is yes and the second no, so the request is dropped midway. A negative limit
        // leaves the callback unset.
        if (row.answers_before_giving_up >= 0)
            made.still_wanted = [asked, limit = row.answers_before_giving_up] { return (*asked)++ < limit; };
        auto answer = serve(std::move(made));
        EXPECT_EQ(answer.status, row.status) << row.what << ": " << answer.body;
        // The folder may hold nothing but the paper afterwards, so a partly written file under
        // another name would be found here.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            names.push_back(entry.path().filename().native());
        EXPECT_EQ(names, std::vector<std::string> { "paper.pdf" }) << row.what;
        EXPECT_EQ(read_file(file), row.status == 204 ? body : "the old paper") << row.what;
    }
}

TEST_F(FileBytes, RefusesWhatTheFsCommandsRefuseWithTheirTexts)
{
    lumendesk::testing::write_file(root / "kept.txt", "kept");
    const std::string kept = (root / "kept.txt").native();
    struct Case {
        const char* what;
        FileBytesRequest made;
        int status;
        std::string text;
    };
    // Asks the JSON command for its error and uses that as the expected text. Should the JSON
    // command succeed, the result is "(no error: ...)", which does not match a refusal and fails
    // the row.
    auto json_error = [&](const std::string& key, Json args, InvokeContext context = own_page()) {
        return error_text(invoke_and_wait(*host, key, args, context));
    };
    auto foreign = request("GET", "read_file", "path=" + encoded(kept));
    foreign.context.page_url = "http://localhost:5173/";
    auto other_window = request("GET", "read_file", "path=" + encoded(kept));
    other_window.context.window_label = "preview";
    auto unmarked = request("GET", "read_file", "path=" + encoded(kept));
    unmarked.headers.clear();
    auto other_origin = request("POST", "write_file", "path=" + encoded(kept), "x");
    other_origin.headers["origin"] = "https://example.com";
    // The statuses follow the kind of refusal: 403 for a path, window or page that is not allowed,
    // 400 for arguments or a file that cannot be used, 404 for a method and command that do not go
    // together.
    std::vector<Case> cases;
    cases.push_back({ "outside the scope", request("GET", "read_file", "path=%2Fetc%2Fhostname"), 403,
        json_error("plugin:fs|read_file", { { "path", "/etc/hostname" } }) });
    cases.push_back({ "write outside the scope", request("POST", "write_file", "path=%2Fetc%2Fhostname", "x"), 403,
        json_error("plugin:fs|write_file", { { "path", "/etc/hostname" }, { "data", "eA==" } }) });
    cases.push_back({ "through ..", request("GET", "read_file", "path=" + encoded((root / "../../etc/hostname").native())), 403,
        json_error("plugin:fs|read_file", { { "path", (root / "../../etc/hostname").native() } }) });
    cases.push_back({ "a missing file", request("GET", "read_file", "path=" + encoded(kept + ".gone")), 400,
        json_error("plugin:fs|read_file", { { "path", kept + ".gone" } }) });
    cases.push_back({ "a folder", request("GET", "read_file", "path=" + encoded(root.native())), 400,
        json_error("plugin:fs|read_file", { { "path", root.native() } }) });
    cases.push_back({ "another window", std::move(other_window), 403,
        json_error("plugin:fs|read_file", { { "path", kept } }, InvokeContext { "preview", own_page().page_url }) });
    cases.push_back({ "a foreign page", std::move(foreign), 403, FOREIGN_PAGE_TEXT });
    cases.push_back({ "no marker header", std::move(unmarked), 403, FOREIGN_PAGE_TEXT });
    cases.push_back({ "another origin", std::move(other_origin), 403, FOREIGN_PAGE_TEXT });
    cases.push_back({ "a mode that is no number", request("POST", "write_file", "path=" + encoded(kept) + "&mode=rw", "x"), 400,
        "invalid args for command plugin:fs|write_file: mode is a number" });
    cases.push_back({ "no path", request("GET", "read_file", ""), 400, "command plugin:fs|read_file missing required key path" });
    cases.push_back({ "another command", request("GET", "remove", "path=" + encoded(kept)), 404, "No byte command GET remove" });
    cases.push_back({ "a write by GET", request("GET", "write_file", "path=" + encoded(kept)), 404, "No byte command GET write_file" });
    // Not const, because each request is moved out of its row and can be served once.
    for (Case& row : cases) {
        auto answer = serve(std::move(row.made));
        EXPECT_EQ(answer.status, row.status) << row.what;
        EXPECT_EQ(answer.body, row.text) << row.what;
        // A refusal must not carry an open file, whatever its status says.
        EXPECT_FALSE(answer.file) << row.what;
    }
    // Several rows tried to write "x" to this file; none may have changed it.
    EXPECT_EQ(read_file(root / "kept.txt"), "kept");
}

TEST(QueryDecode, DecodesEscapesAndSpacesAndLeavesBrokenEscapesAsTheyAre)
{
    // The three escapes %E7%AC%94 are the UTF-8 bytes of one character, and both "%20" and "+"
    // become a space.
    EXPECT_EQ(query_decode("%2Fhome%2F%E7%AC%94%20x+y"), "/home/笔 x y");
    EXPECT_EQ(query_decode("100%"), "100%");
    // "%zz" has no hex digits and "%4" ends one digit early, so both stay in the text unchanged.
    EXPECT_EQ(query_decode("%zz%4"), "%zz%4");
}
