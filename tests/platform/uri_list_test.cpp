/*
 * Checks which paths local_files_in_uri_list takes from a dropped list of addresses: existing
 * regular files of this machine, each once, in the order they first appear. The answer depends on
 * the disk, so the fixture creates real files, a folder and links in a temporary home before each
 * test. The tests then build lists from those paths, through uri_of or by hand.
 */
#include "platform/uri_list_linux.h"
#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace lumendesk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A file's file: address as a file manager writes it (escaped).
std::string uri_of(const std::filesystem::path& path)
{
    // GLib returns a string the caller must free, or null on failure; a std::string cannot be
    // built from null, hence the empty text.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text(uri ? uri : "");
    g_free(uri);
    return text;
}

class UriList : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::write_file(dir() / "paper.pdf", "pdf");
        // A space, a percent sign, a hash and a non-ASCII letter all need escaping. Left raw, the
        // hash would start a fragment and %c# would be a broken escape.
        testing::write_file(dir() / "a b%c#ü.txt", "odd name");
        std::filesystem::create_directories(dir() / "folder");
        std::filesystem::create_symlink(dir() / "paper.pdf", dir() / "link.pdf");
        // The target is never created; making a symbolic link does not need it to exist.
        std::filesystem::create_symlink(dir() / "gone.pdf", dir() / "dangling.pdf");
    }
    std::filesystem::path dir() const { return m_home.path(); }
    std::string paper() const { return (dir() / "paper.pdf").string(); }

private:
    testing::TempHome m_home;
};

TEST_F(UriList, KeepsOnlyRegularLocalFiles)
{
    const std::string odd = (dir() / "a b%c#ü.txt").string();
    const std::string host = g_get_host_name();
    // An empty list of files means that the input must be dropped without an error. The %2F row
    // would name the existing paper.pdf if it were simply decoded, yet it has to give nothing.
    const struct {
        const char* what;
        std::string list;
        std::vector<std::string> files;
    } cases[] = {
        { "one file, CRLF as the format has it", uri_of(paper()) + "\r\n", { paper() } },
        { "bare LF, no final line end", uri_of(paper()), { paper() } },
        { "percent-escaped name", uri_of(odd) + "\r\n", { odd } },
        { "escapes written by hand", "file://" + dir().string() + "/a%20b%25c%23%C3%BC.txt\r\n", { odd } },
        { "comment and blank lines", "# copied\r\n\r\n  " + uri_of(paper()) + "  \r\n#" + uri_of(odd) + "\r\n", { paper() } },
        { "localhost and this machine's name", "file://localhost" + paper() + "\r\nfile://" + host + uri_of(odd).substr(std::string("file://").size()) + "\r\n", { paper(), odd } },
        { "another machine", "file://elsewhere.example" + paper() + "\r\n", {} },
        { "other schemes", "https://example.com/paper.pdf\r\nsmb://server/share/paper.pdf\r\ntrash:///paper.pdf\r\n", {} },
        { "not an address", paper() + "\r\nfile:paper.pdf\r\n", {} },
        { "missing file, folder, dangling link", uri_of(dir() / "none.pdf") + "\r\n" + uri_of(dir() / "folder") + "\r\n" + uri_of(dir() / "dangling.pdf"), {} },
        { "an escaped slash is no name", "file://" + dir().string() + "%2Fpaper.pdf\r\n", {} },
        { "a link to a file is kept as dropped", uri_of(dir() / "link.pdf"), { (dir() / "link.pdf").string() } },
        { "the same file twice, and order kept", uri_of(odd) + "\r\n" + uri_of(paper()) + "\r\n" + uri_of(odd), { odd, paper() } },
        { "empty", "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(local_files_in_uri_list(c.list), c.files) << c.what;
}

TEST_F(UriList, ReadsOnlyTheGivenBytes)
{
    // The list is a byte range, not a C string: what follows it is not read.
    const std::string buffer = uri_of(paper()) + "\r\n" + uri_of(dir() / "folder");
    // Ends right after the first address, before its CRLF, so the last line has no line end.
    const std::string_view first(buffer.data(), uri_of(paper()).size());
    EXPECT_THAT(local_files_in_uri_list(first), ElementsAre(paper()));
    // A default string_view has a null data pointer and length zero.
    EXPECT_THAT(local_files_in_uri_list(std::string_view()), IsEmpty());
}

} // namespace
} // namespace lumendesk
