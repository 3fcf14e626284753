#include "skills_registry/frontmatter.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace lumendesk;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace {

std::string shown(const std::optional<std::string>& value)
{
    return value ? "\"" + *value + "\"" : "absent";
}

} // namespace

TEST(Frontmatter, ReadsNamedKeysFromTheWholeBlockAndMetadataFromTopLevelLines)
{
    struct Row {
        const char* what;
        std::string text;
        std::string name;
        std::string description;
        std::string metadata;
    };
    const Row rows[] = {
        { "plain", "---\nname: A\ndescription: B\n---\nname: body", "\"A\"", "\"B\"", R"({"description":"B","name":"A"})" },
        { "CRLF line ends", "---\r\nname: A\r\ndescription: B\r\n---\r\n", "\"A\"", "\"B\"", R"({"description":"B","name":"A"})" },
        { "byte-order mark", "\xEF\xBB\xBF---\nname: A\n---", "absent", "absent", "{}" },
        { "four hyphens", "----\nname: A\n----\n", "absent", "absent", "{}" },
        { "spaced opening, never closed", "  ---\t\nname: A\n----\nbody: x: y", "\"A\"", "absent",
          R"({"body":"x: y","name":"A"})" },
        { "closed at once", "---\n---\nname: A\n", "absent", "absent", "{}" },
        { "empty file", "", "absent", "absent", "{}" },
        { "indented lines only", "---\n  name: A\n\tdescription: B\n---", "\"A\"", "\"B\"", "{}" },
        { "quotes", "---\nname: \"\"Quoted\"\"\ndescription: 'single'\nversion: \"'both'\"\n---", "\"Quoted\"",
          "\"single\"", R"({"description":"single","name":"Quoted","version":"both"})" },
        { "colons in values", "---\nname: A\ndescription: see: http://x\n---", "\"A\"", "\"see: http://x\"",
          R"({"description":"see: http://x","name":"A"})" },
        { "capitalised key", "---\nName: A\ndescription: B\n---", "absent", "\"B\"", R"({"Name":"A","description":"B"})" },
        { "metadata with indented lines", "---\nmetadata:\n  name: A\n  description: B\n---", "\"A\"", "\"B\"",
          R"({"metadata":""})" },
        { "repeated key", "---\nname: first\nname: second\n---", "\"first\"", "absent", R"({"name":"second"})" },
        { "empty value and empty key", "---\nname:\n: v\nno colon here\n---", "\"\"", "absent", R"({"":"v","name":""})" },
        { "values stay text", "---\nversion: 2\nrequires-network: true\n---", "absent", "absent",
          R"({"requires-network":"true","version":"2"})" },
        { "Unicode white space", "---\nname:\u3000知微\u00A0\ndescription: |\n  more\n---", "\"知微\"", "\"|\"",
          R"({"description":"|","name":"知微"})" },
        { "backslash kept", "---\nname: \"a\\nb\"\n---", "\"a\\nb\"", "absent", R"({"name":"a\\nb"})" },
    };
    TempHome home;
    for (const auto& row : rows) {
        write_file(home.path() / "skill" / "SKILL.md", row.text);
        auto frontmatter = parse_skill_frontmatter(home.path() / "skill");
        ASSERT_TRUE(frontmatter) << row.what;
        EXPECT_EQ(shown(frontmatter->name), row.name) << row.what;
        EXPECT_EQ(shown(frontmatter->description), row.description) << row.what;
        EXPECT_EQ(json_compact(frontmatter->metadata), row.metadata) << row.what;
    }
}

TEST(Frontmatter, OnlyAFailedReadIsAnError)
{
    TempHome home;
    auto file = home.path() / "skill" / "SKILL.md";
    auto missing = parse_skill_frontmatter(home.path() / "skill");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to read " + file.string() + ": No such file or directory");
    write_file(file, "---\nname: \xFF\n---");
    EXPECT_EQ(parse_skill_frontmatter(home.path() / "skill").error().message(),
              "Failed to read " + file.string() + ": file is not valid UTF-8");
}

TEST(Frontmatter, ValueOfTheFirstMatchingLine)
{
    EXPECT_EQ(frontmatter_value("x\n  version : 1.0\nversion: 2", "version"), "1.0");
    EXPECT_EQ(frontmatter_value("versions: 1", "version"), std::nullopt);
}
