/*
 * Checks how the bundled prompt documents are copied into the data folder of a throwaway home at
 * start-up. The fixture writes two short default texts under the resource directory, and run()
 * passes that directory to init_prompt_documents with both console streams collected in vectors.
 * Tests prepare files before run() and then compare the files, the collected lines and the
 * returned error. The final test reads the real documents in the source tree instead.
 */
#include "prompt_documents/prompt_documents.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace {

class PromptDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        resources = home.path() / "app";
        write_file(resources / "resources" / "client-defaults" / "AGENTS.md", "default agents");
        write_file(resources / "resources" / "client-defaults" / "SOUL.md", "default soul");
    }
    // Builds a new context on each call, so tests steer the outcome through files under home and
    // resources. out and err are not emptied here and would add up over repeated calls.
    VoidResult run()
    {
        PromptDocumentsContext context;
        context.home = home.path();
        context.resource_dir = resources;
        context.print_stdout = [this](const std::string& line) { out.push_back(line); };
        context.print_stderr = [this](const std::string& line) { err.push_back(line); };
        return init_prompt_documents(context);
    }
    TempHome home;
    std::filesystem::path resources;
    std::vector<std::string> out, err;
};

} // namespace

TEST_F(PromptDocuments, FirstStartCopiesBothAgentsFirst)
{
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(read_file(home.data() / "AGENTS.md"), "default agents");
    EXPECT_EQ(read_file(home.data() / "SOUL.md"), "default soul");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "[PromptDocuments] Initialized " + (home.data() / "AGENTS.md").string() + " from "
        + (resources / "resources" / "client-defaults" / "AGENTS.md").string());
    EXPECT_NE(out[1].find("SOUL.md"), std::string::npos);
}

TEST_F(PromptDocuments, KeepsWrittenDocumentsAndReplacesBlankOnes)
{
    write_file(home.data() / "SOUL.md", "my soul");
    // Besides ASCII blanks this holds the UTF-8 bytes of U+3000, the ideographic space. A blank
    // check that knew just ASCII would keep the file and fail here.
    write_file(home.data() / "AGENTS.md", "  \n\t\r\n\xE3\x80\x80 ");
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(read_file(home.data() / "SOUL.md"), "my soul");
    EXPECT_EQ(read_file(home.data() / "AGENTS.md"), "default agents");
    // The single line belongs to AGENTS.md; a document that is kept prints nothing on standard
    // output.
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(PromptDocuments, MissingBundledAgentsStopsBeforeSoul)
{
    std::filesystem::remove(resources / "resources" / "client-defaults" / "AGENTS.md");
    auto result = run();
    ASSERT_FALSE(result.has_value());
    // rfind with position 0 tests for a prefix, which leaves the system's own reason after the
    // colon open.
    EXPECT_EQ(result.error().message().rfind("Failed to read bundled prompt document " + (resources / "resources" / "client-defaults" / "AGENTS.md").string() + ": ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(home.data() / "SOUL.md"));
}

TEST_F(PromptDocuments, UnreadableDocumentIsReportedAndNeverOverwritten)
{
    // Not UTF-8 text (an editor saved it in another encoding): the user's
    // bytes must survive.
    write_file(home.data() / "AGENTS.md", "\xC4\xE3\xBA\xC3");
    // A directory under the document's name makes the read fail in another way than bad encoding
    // does. Both cases give one line on standard error and the run still succeeds.
    std::filesystem::create_directories(home.data() / "SOUL.md");
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(read_file(home.data() / "AGENTS.md"), "\xC4\xE3\xBA\xC3");
    EXPECT_TRUE(std::filesystem::is_directory(home.data() / "SOUL.md"));
    EXPECT_EQ(err.size(), 2u);
    EXPECT_TRUE(out.empty());
}

TEST_F(PromptDocuments, FailuresNameTheirStep)
{
    PromptDocumentsContext context;
    EXPECT_EQ(init_prompt_documents(context).error().message(), "Unable to determine home directory");
    context.home = home.path();
    // With home set, the run gets as far as the resource directory, whose own error text is
    // appended to the prefix.
    context.resource_dir = Error("no executable path");
    EXPECT_EQ(init_prompt_documents(context).error().message(), "Failed to get resource directory: no executable path");
}

TEST(BundledPromptDocuments, ShipWithFrontMatter)
{
    for (const char* name : { "AGENTS.md", "SOUL.md" }) {
        auto text = read_file(std::filesystem::path(LUMENDESK_SOURCE_DIR) / "resources" / "client-defaults" / name);
        EXPECT_EQ(text.rfind("---\n", 0), 0u) << name;
        // The opening line sits at offset 0 with no newline before it, so it cannot satisfy this
        // search by itself; a closing line is needed.
        EXPECT_NE(text.find("\n---\n"), std::string::npos) << name;
    }
}
