/*
 * Runs the scenarios chosen by a tag in the prompt and checks both the event stream and the files
 * left in the work folder. The Office documents are ZIP archives, so zip_entries() unpacks them
 * with its own small reader and the tests then look for parts and text inside. The PDF is checked
 * by following its cross-reference table. The work folders are not created here, so the run itself
 * has to make them.
 */
#include "stand_in_fixture.h"

#include <zlib.h>

#include <cstdint>
#include <map>
#include <set>

namespace lumendesk::api::testing {

namespace {

class ScenarioFilesTest : public StandInTest {};

// Reads width bytes from offset at as a little-endian number, last byte first: the bytes 34 12
// with width 2 give 0x12 and then 0x1234. A width above 4 would overflow the result. bytes.at()
// throws past the end, so a cut-off archive fails the test.
uint32_t le(const std::string& bytes, size_t at, int width)
{
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

// Entry name → stored bytes, after checking the central directory, each
// local header and each CRC; an empty map when anything is off.
std::map<std::string, std::string> zip_entries(const std::string& zip)
{
    std::map<std::string, std::string> entries;
    // Searched from the back, because the end record closes the archive and the same four bytes
    // could occur earlier in file data. It takes at least 22 bytes.
    size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > zip.size())
        return {};
    uint32_t count = le(zip, end + 10, 2);
    size_t at = le(zip, end + 16, 4);
    for (uint32_t i = 0; i < count; ++i) {
        // Method 0 means stored. A compressed entry counts as an error, since nothing here
        // inflates data.
        if (zip.compare(at, 4, std::string("PK\x01\x02", 4)) != 0 || le(zip, at + 10, 2) != 0)
            return {};
        uint32_t crc = le(zip, at + 16, 4);
        uint32_t size = le(zip, at + 24, 4);
        size_t name_length = le(zip, at + 28, 2);
        size_t extra = le(zip, at + 30, 2) + le(zip, at + 32, 2);
        size_t local = le(zip, at + 42, 4);
        std::string name = zip.substr(at + 46, name_length);
        if (zip.compare(local, 4, std::string("PK\x03\x04", 4)) != 0 || zip.compare(local + 30, name_length, name) != 0)
            return {};
        // The extra field's length comes from the local header, as it can differ from the one in
        // the central directory.
        std::string data = zip.substr(local + 30 + name_length + le(zip, local + 28, 2), size);
        if (data.size() != size || crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(size)) != crc)
            return {};
        entries[name] = data;
        // The next record follows 46 fixed bytes, the name, the extra field and the comment. For
        // _rels/.rels, 11 bytes long and with neither of the last two, the step is 57.
        at += 46 + name_length + extra;
    }
    return entries;
}

std::set<std::string> names_of(const std::map<std::string, std::string>& entries)
{
    std::set<std::string> names;
    for (const auto& [name, bytes] : entries)
        names.insert(name);
    return names;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST_F(ScenarioFilesTest, TheRunWritesValidDocumentsAndReportsEachFile)
{
    fs::path work_dir = data() / "sessions" / "session-files";
    auto http = client();
    auto run = post_stream(http, "/agent/execute", { { "prompt", "[scenario:files] 整理稀疏注意力的资料" }, { "workDir", work_dir.string() }, { "taskId", "42" } });
    ASSERT_EQ(run.status, 200);
    EXPECT_EQ(run.types().back(), "done");
    EXPECT_EQ((*run.first("result"))["subtype"], "success");

    std::vector<std::string> written;
    std::string bash_output;
    // A tool_result is matched to its call through toolUseId, so the names from earlier tool_use
    // events are kept to recognise the one from Bash.
    std::map<std::string, std::string> tool_names;
    for (const Json& event : run.events()) {
        if (event["type"] == "tool_use") {
            tool_names[event["id"]] = event["name"];
            if (event["name"] == "Write")
                written.push_back(fs::path(event["input"]["file_path"].get<std::string>()).filename().string());
            if (event["name"] == "Skill") {
                EXPECT_EQ(event["input"]["skill"], "report-writer");
            }
        }
        if (event["type"] == "tool_result") {
            EXPECT_EQ(event["isError"], false) << event.dump();
            if (tool_names[event["toolUseId"]] == "Bash")
                bash_output = event["output"];
        }
    }
    // notes.md is written twice: the sidebar has to show it once.
    EXPECT_EQ(written, (std::vector<std::string> { "notes.md", "table.csv", "page.html", "notes.md" }));
    // These four are not among the Write calls, so their full paths have to appear in the output
    // of Bash.
    for (const char* name : { "report.docx", "slides.pptx", "data.xlsx", "paper.pdf" })
        EXPECT_TRUE(contains(bash_output, (work_dir / name).string())) << bash_output;

    auto docx = zip_entries(read_text(work_dir / "report.docx"));
    // Compares the whole set, so an extra part fails as well as a missing one.
    EXPECT_EQ(names_of(docx), (std::set<std::string> { "[Content_Types].xml", "_rels/.rels", "word/document.xml" }));
    EXPECT_TRUE(contains(docx["word/document.xml"], "<w:pStyle w:val=\"Heading1\"/>"));
    EXPECT_TRUE(contains(docx["word/document.xml"], "<w:rPr><w:b/></w:rPr>"));

    auto pptx = zip_entries(read_text(work_dir / "slides.pptx"));
    for (const char* part : { "ppt/presentation.xml", "ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/_rels/slide2.xml.rels" })
        EXPECT_EQ(pptx.count(part), 1u) << part;
    // These are the eight bytes of the PNG signature. The second slide then has to refer to this
    // image by a path relative to its own folder.
    EXPECT_EQ(pptx["ppt/media/image1.png"].substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_TRUE(contains(pptx["ppt/slides/_rels/slide2.xml.rels"], "Target=\"../media/image1.png\""));

    auto xlsx = zip_entries(read_text(work_dir / "data.xlsx"));
    EXPECT_TRUE(contains(xlsx["xl/workbook.xml"], "name=\"实验结果\"") && contains(xlsx["xl/workbook.xml"], "name=\"参数设置\""));
    EXPECT_EQ(xlsx.count("xl/worksheets/sheet2.xml"), 1u);

    // Every cross-reference offset of the PDF points at its object.
    std::string pdf = read_text(work_dir / "paper.pdf");
    ASSERT_TRUE(pdf.starts_with("%PDF-1.4\n") && pdf.ends_with("%%EOF\n"));
    // The word startxref and its newline take 10 bytes; the number after them is the offset of the
    // table.
    size_t table = std::stoul(pdf.substr(pdf.rfind("startxref\n") + 10));
    ASSERT_EQ(pdf.compare(table, 5, "xref\n"), 0);
    // This is the entry of object 0. Entries are 20 bytes long, so object 3 stands at entries + 60
    // and its first 10 digits are the offset.
    size_t entries = pdf.find("0000000000 65535 f \n", table);
    ASSERT_NE(entries, std::string::npos);
    // The compared text has 8 characters only while the object number has one digit, so a tenth
    // object would need a longer comparison.
    for (int object = 1; object <= 9; ++object) {
        size_t offset = std::stoul(pdf.substr(entries + 20 * static_cast<size_t>(object), 10));
        EXPECT_EQ(pdf.compare(offset, 8, std::to_string(object) + " 0 obj\n"), 0) << object;
    }

    // The quotes keep b,c together as one field.
    EXPECT_TRUE(contains(read_text(work_dir / "table.csv"), "a,\"b,c\",d\n"));
    EXPECT_TRUE(read_text(work_dir / "notes.md").starts_with("---\ntitle: "));
    EXPECT_TRUE(contains(read_text(work_dir / "page.html"), "parent.document"));
}

TEST_F(ScenarioFilesTest, ThePagesRunWritesOnlyTheTableAndThePage)
{
    fs::path work_dir = data() / "sessions" / "session-pages";
    auto http = client();
    auto run = post_stream(http, "/agent", { { "prompt", "[scenario:pages] 做一个演示页" }, { "workDir", work_dir.string() }, { "taskId", "43" } });
    ASSERT_EQ(run.status, 200);
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(work_dir))
        files.insert(entry.path().filename().string());
    // The whole folder is compared, so any further file left by the run fails the test.
    EXPECT_EQ(files, (std::set<std::string> { "page.html", "table.csv" }));
    EXPECT_EQ((*run.first("result"))["subtype"], "success");
}

} // namespace lumendesk::api::testing
