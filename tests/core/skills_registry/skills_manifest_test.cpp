/*
 * Checks how the skills manifest is loaded and where it is looked for. Each sample text is written
 * to a file in a temporary home and loaded, and the outcome is compared as text, so that good maps
 * and reader messages fit one table. The second test covers the search, which depends on the
 * resource folder, the working folder and a build switch. It changes the working folder of the
 * whole process and has to put it back before the temporary home is removed.
 */
#include "skills_registry/skills_manifest.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

using namespace lumendesk;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

TEST(SkillsManifest, EnabledSkillsByIdOrTheReadersMessage)
{
    // A result that starts with a brace is the expected map as compact JSON; other text is the
    // reader's message without its prefix. It must not be empty, because its first character is
    // read to tell the two apart.
    struct Row { const char* what; std::string text; std::string result; };
    // The columns count from 1 and point at the place where reading stopped. In the row without
    // isBaseSkill, column 36 is the brace that closes the entry; in the wrong type row it is the
    // closing quote of "yes".
    const Row rows[] = {
        { "disabled entry left out",
          R"({"skills":[{"id":"a","enabled":false,"isBaseSkill":true},{"id":"b","enabled":true,"isBaseSkill":false,"metadata":{"name":"乙"}}]})",
          R"({"b":{"id":"b","enabled":true,"isBaseSkill":false,"metadata":{"version":null,"description":null,"category":null,"name":"乙"}}})" },
        { "later enabled duplicate wins, a disabled one removes nothing",
          R"({"skills":[{"id":"a","enabled":true,"isBaseSkill":false},{"id":"a","enabled":true,"isBaseSkill":true,"metadata":{"version":"2"}},{"id":"a","enabled":false,"isBaseSkill":false}]})",
          R"({"a":{"id":"a","enabled":true,"isBaseSkill":true,"metadata":{"version":"2","description":null,"category":null,"name":null}}})" },
        { "null metadata and unknown keys",
          R"({"skills":[{"id":"a","enabled":true,"isBaseSkill":true,"metadata":null,"extra":{"x":1}}],"other":[]})",
          R"({"a":{"id":"a","enabled":true,"isBaseSkill":true,"metadata":null}})" },
        { "array form", R"({"skills":[["a",true,false,null]]})", R"({"a":{"id":"a","enabled":true,"isBaseSkill":false,"metadata":null}})" },
        { "missing isBaseSkill", R"({"skills":[{"id":"a","enabled":true}]})", "missing field `isBaseSkill` at line 1 column 36" },
        { "wrong type", R"({"skills":[{"id":"a","enabled":"yes","isBaseSkill":true}]})",
          "invalid type: string, expected a boolean at line 1 column 36" },
        { "syntax error", "{\"skills\":[\n{\"id\" \"a\"}]}", "expected `:` at line 2 column 7" },
        { "no skills", "{}", "missing field `skills` at line 1 column 2" },
    };
    TempHome home;
    fs::path file = home.path() / "skills-manifest.json";
    for (const auto& row : rows) {
        write_file(file, row.text);
        auto map = load_skills_manifest(file);
        std::string result = map ? strict_json::to_compact(*map) : map.error().message();
        std::string expected = row.result.front() == '{' ? row.result : "Failed to parse manifest " + file.string() + ": " + row.result;
        EXPECT_EQ(result, expected) << row.what;
    }
    // Having no manifest path is not an error and gives an empty map, while a path to a missing
    // file fails below.
    auto none = load_skills_manifest(std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(load_skills_manifest(home.path() / "missing.json").error().message(),
              "Failed to read manifest " + (home.path() / "missing.json").string() + ": No such file or directory");
}

TEST(SkillsManifest, FoundInTheResourceFolderElseNowhere)
{
    TempHome home;
    fs::path resources = home.path() / "app" / "resources";
    write_file(resources / "skills-manifest.json", "{\"skills\":[]}");
    EXPECT_EQ(manifest_candidate_paths(std::nullopt).size(), 0u);
    EXPECT_EQ(find_skills_manifest(resources), resources / "skills-manifest.json");

    fs::path previous = fs::current_path();
    fs::current_path(home.path());
    // This runs before the working folder gets a manifest of its own, so nothing can be found
    // there in either build.
    EXPECT_EQ(find_skills_manifest(home.path() / "no-resources"), std::nullopt);
    write_file(home.path() / "resources" / "skills-manifest.json", "{\"skills\":[]}");
#ifdef LUMENDESK_DEV_FALLBACKS
    EXPECT_EQ(find_skills_manifest(std::nullopt), home.path() / "resources" / "skills-manifest.json");
#else
    EXPECT_EQ(find_skills_manifest(std::nullopt), std::nullopt);
#endif
    fs::current_path(previous);
}
