/*
 * Checks how the front matter of a SKILL.md is read: the name, the description and a metadata
 * object of top-level keys. Tables of small texts are written to a temporary skill folder and
 * passed to parse_skill_frontmatter, and frontmatter_value is tried on bare text. For the YAML
 * forms the Python validator script reads the same file, and both readings must agree with each
 * other and with the table. A change to one reader therefore has to be made in the other as well.
 */
#include "skills_registry/frontmatter.h"

#include "common/program_run.h"
#include "skills_registry/skill_validator.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

using namespace lumendesk;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace {

// The added quotes keep an empty value, shown as two quotes, apart from a key that is absent.
std::string shown(const std::optional<std::string>& value)
{
    return value ? "\"" + *value + "\"" : "absent";
}

std::filesystem::path validator_folder()
{
    return std::filesystem::path(LUMENDESK_SOURCE_DIR) / "resources" / "skills-builtin" / "skill-validator" / "scripts";
}

// The fixed path is preferred; otherwise the bare name is left to be looked up when the program
// starts.
std::string script_python()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// The validator script's own reading of a SKILL.md: name, description and
// the top-level keys, as JSON.
Json script_reading(const std::filesystem::path& file)
{
    // The file is opened as bytes and decoded by hand, because Python's text mode would turn CR
    // and CRLF into LF before the script saw them. The script's function gives two mappings: the
    // top-level values, and the first value found for each key, from which name and description
    // are taken. Without front matter both are empty, and get then yields None, which becomes JSON
    // null.
    static const char* const DRIVER = R"(import json, sys
sys.path.insert(0, sys.argv[1])
import validate
with open(sys.argv[2], "rb") as handle:
    front = validate.parse_front_matter(handle.read().decode("utf-8"))
values, first = front if front else ({}, {})
json.dump({"name": first.get("name"), "description": first.get("description"), "metadata": values}, sys.stdout)
)";
    // With -I Python ignores environment variables and the user's packages and leaves the working
    // directory off the module path, which is why the driver adds the script's folder itself. -B
    // keeps it from writing byte code into the source tree. After -c, argv[1] is that folder and
    // argv[2] the file.
    auto run = run_program({ script_python(), { "-I", "-B", "-c", DRIVER, validator_folder().native(), file.native() }, {}, std::nullopt });
    if (!run || !run->succeeded())
        return Json();
    // Parsing without exceptions turns bad output into a discarded value. Like the null returned
    // above for a failed run, it is no object, which is what the caller tests for.
    return Json::parse(run->standard_output, nullptr, false);
}

// Gives the same notation as the overload for optional strings, so the script's null and the
// program's missing value both print as "absent" and can be compared.
std::string shown(const Json& value)
{
    return value.is_string() ? "\"" + value.get<std::string>() + "\"" : "absent";
}

} // namespace

TEST(Frontmatter, ReadsNamedKeysFromTheWholeBlockAndMetadataFromTopLevelLines)
{
    struct Row {
        const char* what;
        std::string text;
        std::string name;
        std::string description;
        // Compact JSON with sorted keys, so the order differs from the file's; "Name" comes before
        // "description" because capitals sort first.
        std::string metadata;
    };
    // Name and description are taken from the first matching line at any indentation, while
    // metadata takes unindented lines and lets the last one win: with "first" and then "second",
    // the name is "first" but metadata holds "second". Three hyphens open and close the block;
    // four do neither, so the unclosed block runs on to the end of the file. A line splits at its
    // first colon, so "body: x: y" gives the value "x: y", and a line without a colon is skipped.
    const Row rows[] = {
        { "plain", "---\nname: A\ndescription: B\n---\nname: body", "\"A\"", "\"B\"", R"({"description":"B","name":"A"})" },
        { "CRLF line ends", "---\r\nname: A\r\ndescription: B\r\n---\r\n", "\"A\"", "\"B\"", R"({"description":"B","name":"A"})" },
        { "byte-order mark", "\xEF\xBB\xBF---\nname: A\n---", "\"A\"", "absent", R"({"name":"A"})" },
        { "four hyphens", "----\nname: A\n----\n", "absent", "absent", "{}" },
        { "spaced opening, never closed", "  ---\t\nname: A\n----\nbody: x: y", "\"A\"", "absent",
          R"({"body":"x: y","name":"A"})" },
        { "closed at once", "---\n---\nname: A\n", "absent", "absent", "{}" },
        { "empty file", "", "absent", "absent", "{}" },
        { "indented lines only", "---\n  name: A\n\tdescription: B\n---", "\"A\"", "\"B\"", "{}" },
        { "quotes", "---\nname: \"\"Quoted\"\"\ndescription: 'single'\nversion: \"'both'\"\n---", "\"Quoted\"",
          "\"single\"", R"({"description":"single","name":"Quoted","version":"'both'"})" },
        { "colons in values", "---\nname: A\ndescription: see: http://x\n---", "\"A\"", "\"see: http://x\"",
          R"({"description":"see: http://x","name":"A"})" },
        { "capitalised key", "---\nName: A\ndescription: B\n---", "absent", "\"B\"", R"({"Name":"A","description":"B"})" },
        { "metadata with indented lines", "---\nmetadata:\n  name: A\n  description: B\n---", "\"A\"", "\"B\"",
          R"({"metadata":""})" },
        { "repeated key", "---\nname: first\nname: second\n---", "\"first\"", "absent", R"({"name":"second"})" },
        { "empty value and empty key", "---\nname:\n: v\nno colon here\n---", "\"\"", "absent", R"({"":"v","name":""})" },
        { "values stay text", "---\nversion: 2\nrequires-network: true\n---", "absent", "absent",
          R"({"requires-network":"true","version":"2"})" },
        { "Unicode white space", "---\nname:\u3000知微\u00A0\ndescription: |\n  more\n---", "\"知微\"", "\"more\n\"",
          R"({"description":"more\n","name":"知微"})" },
        { "escape read", "---\nname: \"a\\nb\"\n---", "\"a\nb\"", "absent", R"({"name":"a\nb"})" },
        { "backslash kept in plain text", "---\nname: a\\nb\n---", "\"a\\nb\"", "absent", R"({"name":"a\\nb"})" },
    };
    // One folder serves the whole table; each row overwrites the SKILL.md of the row before.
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

// Odd or missing front matter still gives a result, as the table above shows. An error is kept for
// a file that cannot be read or is not text.
TEST(Frontmatter, OnlyAFailedReadIsAnError)
{
    TempHome home;
    auto file = home.path() / "skill" / "SKILL.md";
    auto missing = parse_skill_frontmatter(home.path() / "skill");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to read " + file.string() + ": No such file or directory");
    // The byte FF cannot occur in UTF-8, so this file exists and opens but is rejected when its
    // encoding is checked.
    write_file(file, "---\nname: \xFF\n---");
    EXPECT_EQ(parse_skill_frontmatter(home.path() / "skill").error().message(),
              "Failed to read " + file.string() + ": file is not valid UTF-8");
}

TEST(Frontmatter, ValueOfTheFirstMatchingLine)
{
    // The line without a colon is passed over, and spaces around the key and the value are
    // dropped, so the indented line wins over the later "version: 2".
    EXPECT_EQ(frontmatter_value("x\n  version : 1.0\nversion: 2", "version"), "1.0");
    // The whole key must match; "versions" merely begins with it.
    EXPECT_EQ(frontmatter_value("versions: 1", "version"), std::nullopt);
}

// Forms that YAML readers and real skills use, read the same by the program
// and by the validator script, and judged the same by both (the script's
// completeness against the scan's required keys).
TEST(Frontmatter, YamlFormsReadTheSameByTheProgramAndTheValidator)
{
    struct Row {
        const char* what;
        // Raw literals pass their backslashes on to the readers untouched. The ordinary literal
        // joined to them adds real line breaks and the closing hyphens.
        std::string text;
        std::optional<std::string> name;
        std::optional<std::string> description;
    };
    // Opens the block and leaves it open, so each row that uses it adds its description and closes
    // the block itself.
    const std::string head = "---\nname: tool\n";
    // A block value ends according to its sign: "|-" drops the final line breaks, "|" keeps one,
    // and "|+" keeps them all, so "one" followed by two blank lines becomes "one" with three
    // breaks. In "|2-" the indentation is set to two, so a line indented by four keeps two spaces.
    // Folding with ">" joins lines by a space, turns a blank line into one break, and leaves more
    // deeply indented lines on their own.
    const std::vector<Row> rows = {
        { "literal, stripped", head + "description: |-\n  one\n  two\n\n---\n", "tool", "one\ntwo" },
        { "literal, clipped", head + "description: |\n  one\n   two\n\n---\n", "tool", "one\n two\n" },
        { "literal, kept", head + "description: |+\n  one\n\n\nversion: 1\n---\n", "tool", "one\n\n\n" },
        { "literal, indentation given", head + "description: |2-\n    deep\n  flat\n---\n", "tool", "  deep\nflat" },
        { "folded", head + "description: >\n  folded\n  text\n\n  new paragraph\n    kept\n  end\n---\n", "tool",
          "folded text\nnew paragraph\n  kept\nend\n" },
        { "folded, stripped with a comment", head + "description: >- # why\n  a\n  b\n---\n", "tool", "a b" },
        { "block under an indented key", "---\nmetadata:\n  name: inner\n  description: >\n    x\n    y\n---\n", "inner", "x y\n" },
        { "block lines are no keys", "---\ndescription: |\n  name: not this\nname: tool\n---\n", "tool", "name: not this\n" },
        { "double-quoted escapes", head + R"(description: "\"deck,\" caf\u00e9 \x41\t\\ \U0001F600 \ud83d\ude00")" "\n---\n",
          "tool", "\"deck,\" café A\t\\ 😀 😀" },
        { "double-quoted over lines", head + "description: \"first  \n  second\n\n  third \\\n  joined\"\n---\n", "tool",
          "first second\nthird joined" },
        { "double quotes keep inner space", head + "description: \"  padded  \"\n---\n", "tool", "  padded  " },
        { "single-quoted doubled quote", "---\nname: 'shap''s tool'\ndescription: 'over\n  lines'\n---\n", "shap's tool",
          "over lines" },
        { "quote only at the end", head + "description: Posts a summary for Slack.\"\n---\n", "tool", "Posts a summary for Slack.\"" },
        { "plain over lines, comment", "---\nname: tool # the code\ndescription: a long\n  description\n\n  goes on\n---\n", "tool",
          "a long description\ngoes on" },
        { "value on the next line", head + "description:\n  on the next line\n---\n", "tool", "on the next line" },
        { "byte-order mark", "\xEF\xBB\xBF" + head + "description: d\n---\n", "tool", "d" },
        { "CRLF", "---\r\nname: tool\r\ndescription: |\r\n  d\r\n---\r\n", "tool", "d\n" },
        { "CR only", "---\rname: tool\rdescription: d\r---\r", "tool", "d" },
        { "blank lines first", "\n  \r\n---\nname: tool\ndescription: d\n---\n", "tool", "d" },
        // Where YAML reads no string, quotes come off only as a pair around the whole value.
        { "broken quoting", "---\nname: \"\"tool\"\"\ndescription: \"a\" b\n---\n", "tool", "\"a\" b" },
        { "text with a colon and quotes", head + "description: Builds decks. Triggers: \"deck\", \"slides\"\n---\n", "tool",
          "Builds decks. Triggers: \"deck\", \"slides\"" },
        // Readings the flat rules already gave stay as they were.
        { "plain", head + "description: see: http://x\n---\n", "tool", "see: http://x" },
        { "enclosing quotes", "---\nname: \"tool\"\ndescription: 'd'\n---\n", "tool", "d" },
        { "unknown escape", head + R"(description: "C:\path")" "\n---\n", "tool", R"(C:\path)" },
        { "list", head + "description: [a, b]\n---\n", "tool", "[a, b]" },
        { "nested keys stay keys", "---\nmetadata:\n  name: inner\n  description: d\n---\n", "inner", "d" },
        { "no front matter", "# tool\n", std::nullopt, std::nullopt },
    };
    TempHome home;
    for (const auto& row : rows) {
        // Names the row in each failure message of this pass, so the checks below need not repeat
        // it.
        SCOPED_TRACE(row.what);
        auto folder = home.path() / "skill";
        write_file(folder / "SKILL.md", row.text);
        auto frontmatter = parse_skill_frontmatter(folder);
        ASSERT_TRUE(frontmatter);
        EXPECT_EQ(shown(frontmatter->name), shown(row.name));
        EXPECT_EQ(shown(frontmatter->description), shown(row.description));

        Json script = script_reading(folder / "SKILL.md");
        // The checks below look up keys, which needs an object, so a script that did not run ends
        // the test here.
        ASSERT_TRUE(script.is_object()) << "the validator's reader did not answer";
        EXPECT_EQ(shown(script["name"]), shown(row.name));
        EXPECT_EQ(shown(script["description"]), shown(row.description));
        // The table has no metadata column; the two readers are compared with each other.
        EXPECT_EQ(json_compact(script["metadata"]), json_compact(frontmatter->metadata));

        // Runs the complete validator on the same folder, beyond the single function called above,
        // so that its verdict is checked along with its reading.
        auto report = run_skill_validator(script_python(), validator_folder() / "validate.py", folder);
        ASSERT_TRUE(report) << report.error().message();
        // Completeness needs both keys, but they may be indented: the row with nested keys passes,
        // and the one without front matter fails.
        EXPECT_EQ(report->completeness.passed, row.name.has_value() && row.description.has_value());
    }
}
