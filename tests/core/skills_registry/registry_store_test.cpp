/*
 * Pins how the registry is read and written: the exact bytes of a saved file, the wording and
 * position of parse errors, the entry forms accepted and the lines of the transaction log. Tests
 * put text or a registry into a temporary home, pass it through load, save or append, and compare
 * the outcome literally. Saving goes through a temporary file and a rename, which the tests for a
 * failed rename and for concurrent saves depend on.
 */
#include "skills_registry/registry_store.h"

#include "common/clock.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

// Built from the source directory given at compile time, so the fixture is found whatever folder
// the tests are run from.
const fs::path GOLDEN = fs::path(LUMENDESK_SOURCE_DIR) / "tests/core/fixtures/skills-registry.json";

// One member per line, so a fault on a line is easy to place. The name
// stands for a secret that must never show in a message.
std::vector<std::string> entry_lines()
{
    return {
        R"({"version": 1, "updatedAt": "x", "skills": [{)",
        R"("id": "a",)",
        R"("code": "a",)",
        R"("name": "sk-LEAKED",)",
        R"("description": "d",)",
        R"("version": "1",)",
        R"("status": "active",)",
        R"("sourceType": "repo",)",
        R"("isBaseSkill": false,)",
        R"("isPinned": false,)",
        R"("tags": [],)",
        R"("installPath": "p",)",
        R"("createdAt": "c",)",
        R"("installedAt": "c",)",
        R"("updatedAt": "c",)",
        R"("validation": {"score": 1, "level": "low", "summary": "s"},)",
        R"("dependencyInfo": {"requiresConfirmation": false, "items": []},)",
        R"("metadataRaw": {})",
        R"(}]})",
    };
}

// The registry text with the given 1-based lines replaced.
std::string registry_with(std::vector<std::pair<size_t, std::string>> changes)
{
    auto lines = entry_lines();
    for (auto& [line, text] : changes)
        lines[line - 1] = text;
    std::string text;
    // The newline goes in front of every line but the first, so the text does not end in one and
    // the positions match the line numbers.
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

// Adds both parts before converting to the clock's own unit: 1797362460 and 120 give 19:21:00.120.
TimePoint fixed_time(long long seconds, long long millis)
{
    return TimePoint(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::milliseconds(millis)));
}

} // namespace

// Loading and saving must not change a single byte of the fixture, which fixes key order, spacing
// and number forms at once.
TEST(RegistryStore, GoldenRegistryLoadsAndSavesByteIdentically)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    ASSERT_TRUE(ensure_skill_dirs(paths));
    std::string golden = read_file(GOLDEN);
    ASSERT_FALSE(golden.empty());
    write_file(paths.registry_file, golden);

    auto registry = load_registry(paths);
    ASSERT_TRUE(registry) << registry.error().message();
    ASSERT_EQ(registry->skills.size(), 3u);
    EXPECT_FALSE(registry->skills[0].private_config);
    ASSERT_TRUE(registry->skills[1].private_config);
    EXPECT_EQ(registry->skills[1].private_config->missing_fields, (std::vector<std::string> { "config.json", "token.json" }));
    // A number written as floating point has to stay one; turned into an integer it would be saved
    // with different text.
    EXPECT_TRUE(registry->skills[1].metadata_raw["a-number"].is_number_float());
    EXPECT_TRUE(registry->skills[2].metadata_raw.is_null());

    // The first save puts different text on disk. The final comparison then proves that the second
    // save wrote the golden text itself and did not just leave the file alone.
    registry->skills[0].name = "changed";
    ASSERT_TRUE(save_registry(paths, *registry));
    registry->skills[0].name = "技能创建器";
    ASSERT_TRUE(save_registry(paths, *registry));
    EXPECT_EQ(read_file(paths.registry_file), golden);
}

// Positions count lines and columns from 1 and point at the last character read. In the third row
// the closing brace, character 25, is where updatedAt is found to be missing; in the fifth, "-1"
// ends at column 13.
TEST(RegistryStore, ParseFaultsNamePositionAndNeverEchoTheInput)
{
    struct Row { std::string text; std::string message; };
    // Where id and tags are both missing, only id is reported, so the first absent field wins. The
    // last row shows that an entry may also be an array, which then needs all 21 elements; it has
    // 20.
    const Row rows[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "\xEF\xBB\xBF{\"version\":1,\"updatedAt\":\"x\",\"skills\":[]}", "expected value at line 1 column 1" },
        { R"({"version":1,"skills":[]})", "missing field `updatedAt` at line 1 column 25" },
        { R"({"version":1,"updatedAt":"x","skills":[],"version":2})", "duplicate field `version` at line 1 column 50" },
        { R"({"version":-1,"updatedAt":"x","skills":[]})",
          "invalid value: integer out of range, expected an integer from 0 to 4294967295 at line 1 column 13" },
        { R"([1,"x"])", "invalid length 2, expected struct SkillRegistry with 3 elements at line 1 column 7" },
        { R"("sk-LEAKED")", "invalid type: string, expected struct SkillRegistry at line 1 column 11" },
        { "{\"version\":1,\"updatedAt\":\"x\",\"skills\":[]}\n}", "trailing characters at line 2 column 1" },
        { registry_with({ { 10, R"("isPinned": "true",)" } }), "invalid type: string, expected a boolean at line 10 column 18" },
        { registry_with({ { 16, R"("validation": {"score": 256, "level": "low", "summary": "s"},)" } }),
          "invalid value: integer out of range, expected an integer from 0 to 255 at line 16 column 27" },
        { registry_with({ { 16, R"("validation": {"score": 5.0, "level": "low", "summary": "s"},)" } }),
          "invalid type: floating point number, expected an integer from 0 to 255 at line 16 column 27" },
        { registry_with({ { 17, R"("dependencyInfo": {"requiresConfirmation": false, "items": null},)" } }),
          "invalid type: null, expected a sequence at line 17 column 63" },
        { registry_with({ { 18, R"("other": 1)" } }), "missing field `metadataRaw` at line 19 column 1" },
        { registry_with({ { 2, R"("x": 1,)" }, { 11, R"("y": [],)" } }), "missing field `id` at line 19 column 1" },
        { registry_with({ { 3, R"("id": "b",)" } }), "duplicate field `id` at line 3 column 4" },
        { registry_with({ { 18, R"("privateConfig": {"required": false, "status": "x", "missingFields": []}, "metadataRaw": {})" } }),
          "missing field `invalidFields` at line 18 column 72" },
        { registry_with({ { 18, R"("privateConfig": {"required": "sk-LEAKED"}, "metadataRaw": {})" } }),
          "invalid type: string, expected a boolean at line 18 column 41" },
        { R"({"version":1,"updatedAt":"x","skills":[["a","a","sk-LEAKED","d","1","active","repo",false,false,null,[],"p",null,"c","c","c",null,{"score":1,"level":"l","summary":"s"},{"requiresConfirmation":false,"items":[]},null)"
          "\n]]}",
          "invalid length 20, expected struct SkillRegistryEntry with 21 elements at line 2 column 1" },
    };
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    std::string prefix = "Failed to parse registry " + paths.registry_file.string() + ": ";
    for (const auto& row : rows) {
        // The rows share one path, each overwriting the text before it, so the message prefix is
        // the same for all.
        write_file(paths.registry_file, row.text);
        auto registry = load_registry(paths);
        ASSERT_FALSE(registry) << row.text;
        EXPECT_EQ(registry.error().message(), prefix + row.message) << row.text;
        // Type errors name the kind of value found, never the value, so the marker put into
        // several rows must not turn up.
        EXPECT_EQ(registry.error().message().find("LEAKED"), std::string::npos);
    }
}

// Covers input that departs from the usual form and still loads, and what becomes of it when the
// entry is written out again.
TEST(RegistryStore, EntryFormsThatRead)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    // An escaped key counts as that key; a null privateConfig is no state;
    // unknown keys may repeat and are dropped.
    write_file(paths.registry_file,
               registry_with({ { 2, R"("\u0069d": "a", "extra": 1, "extra": [],)" },
                               { 18, R"("privateConfig": null, "metadataRaw": {"b": 1, "a": 2, "b": 3})" } }));
    auto registry = load_registry(paths);
    ASSERT_TRUE(registry) << registry.error().message();
    const auto& entry = registry->skills.at(0);
    EXPECT_EQ(entry.id, "a");
    EXPECT_FALSE(entry.private_config);
    EXPECT_FALSE(entry.category);
    std::string compact = serialize_registry_entry(entry);
    // An absent privateConfig is left out of the output, whereas an absent category is written as
    // null; the two optional members differ here.
    EXPECT_EQ(compact.find("privateConfig"), std::string::npos);
    EXPECT_EQ(compact.find("extra"), std::string::npos);
    EXPECT_NE(compact.find(R"("category":null,"tags":[],)"), std::string::npos);
    // The last of the repeated "b" values wins, and the keys come out sorted: b 1, a 2, b 3 is
    // written as a 2, b 3.
    EXPECT_EQ(compact.substr(compact.find("\"dependencyInfo\"")),
              R"("dependencyInfo":{"requiresConfirmation":false,"items":[]},"metadataRaw":{"a":2,"b":3}})");

    // Fields are matched by position alone. The nested validation, dependency and private records
    // are given as arrays too, and 255 is the highest score that fits.
    auto array = deserialize_registry_entry(
        R"(["a","a","n","d","1","active","repo",false,true,"c",["t"],"p",null,"c","c","c",null,)"
        R"([255,"l","s"],[true,[{"type":"requires-network","value":true}]],)"
        R"([true,"ready","s",[],[],"form","~/x",null],null])");
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(array->validation.score, 255);
    EXPECT_TRUE(array->is_pinned);
    ASSERT_TRUE(array->private_config);
    EXPECT_EQ(array->private_config->storage_dir, "~/x");
    OrderedJson with_state = OrderedJson::parse(serialize_registry_entry(*array));
    // With a private state there are 21 members, one more than without it, and privateConfig
    // stands just before metadataRaw.
    EXPECT_EQ(with_state.size(), 21u);
    EXPECT_EQ(std::prev(with_state.end(), 2).key(), "privateConfig");
}

// The match is case-sensitive, so "Builtin" gets the ordinary verdict of 20 and medium, as does an
// empty source type.
TEST(RegistryStore, DefaultValidationSummaryIsBuiltinOnlyForExactSourceType)
{
    EXPECT_EQ(serialize_validation_summary(default_validation_summary("builtin")),
              R"({"score":5,"level":"low","summary":"builtin skill"})");
    for (const char* other : { "Builtin", "", "repo" })
        EXPECT_EQ(serialize_validation_summary(default_validation_summary(other)),
                  R"({"score":20,"level":"medium","summary":"Initialized from local skill directory"})");
}

TEST(RegistryStore, FailedRenameLeavesTheRegistryAndTheNewTextInTheTemporaryFile)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    ASSERT_TRUE(ensure_skill_dirs(paths));
    // A folder with something in it stands where the registry belongs. A file cannot be renamed
    // over it, so the save fails at its last step.
    fs::create_directories(paths.registry_file / "occupied");
    write_file(paths.registry_file / "occupied" / "keep.txt", "kept");

    SkillRegistry registry;
    registry.updated_at = "2026-12-15T19:21:00+00:00";
    auto saved = save_registry(paths, registry);
    ASSERT_FALSE(saved);
    fs::path temporary = paths.root / "skills-registry.json.tmp";
    // Compared only up to the colon, since the reason after it is the system's wording.
    EXPECT_EQ(saved.error().message().rfind("Failed to replace registry " + paths.registry_file.string() + " with "
                                                + temporary.string() + ": ",
                                            0),
              0u)
        << saved.error().message();
    EXPECT_EQ(read_file(paths.registry_file / "occupied" / "keep.txt"), "kept");
    // The temporary file is already complete when the rename fails, so the new text can still be
    // recovered from it.
    EXPECT_EQ(read_file(temporary), "{\n  \"version\": 1,\n  \"updatedAt\": \"2026-12-15T19:21:00+00:00\",\n  \"skills\": []\n}");
}

// Two threads save registries of very different length to the same path. If their writes could
// mix, the result would match neither text.
TEST(RegistryStore, ConcurrentSavesNeverLeaveATornFile)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    ASSERT_TRUE(ensure_skill_dirs(paths));
    auto registry_of = [](const std::string& code, size_t count) {
        SkillRegistry registry;
        // The code fills both the time and the entries, so each registry has a text clearly its
        // own.
        registry.updated_at = code;
        registry.skills.resize(count);
        for (auto& entry : registry.skills)
            entry.code = code;
        return registry;
    };
    const SkillRegistry small = registry_of("small", 1);
    const SkillRegistry large = registry_of("large", 400);
    auto save_often = [&](const SkillRegistry& registry) {
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(save_registry(paths, registry));
    };
    // A thread copies its arguments; std::cref passes references instead. Both registries outlive
    // the threads, which are joined below.
    std::thread first(save_often, std::cref(small));
    std::thread second(save_often, std::cref(large));
    first.join();
    second.join();
    std::string text = read_file(paths.registry_file);
    // Either text is accepted, because whichever save finishes last decides.
    EXPECT_TRUE(text == registry_file_text(small) || text == registry_file_text(large));
}

// Both cases fail before parsing starts, so the message speaks of reading and gives no line or
// column.
TEST(RegistryStore, MissingOrUnreadableRegistryIsAReadError)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    auto missing = load_registry(paths);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to read registry " + paths.registry_file.string() + ": No such file or directory");
    // The byte FF cannot occur in UTF-8, so the text is refused although its JSON structure is
    // complete.
    write_file(paths.registry_file, "{\"version\":1,\"updatedAt\":\"\xFF\",\"skills\":[]}");
    EXPECT_EQ(load_registry(paths).error().message(),
              "Failed to read registry " + paths.registry_file.string() + ": file is not valid UTF-8");
}

// Two appends at one instant get the same transaction id, as it is built from whole seconds. The
// id therefore does not tell transactions apart; createdAt does keep the 120 milliseconds.
TEST(RegistryStore, TransactionLinesCarryCodesInOrderAndShareIdsWithinASecond)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    set_clock_for_testing([] { return fixed_time(1797362460, 120); }); // 2026-12-15T19:21:00.120Z
    // Creates the logs folder, without which the append could not open its file.
    ASSERT_TRUE(ensure_skill_dirs(paths));
    std::vector<SkillRegistryEntry> entries(2);
    // Deliberately not in alphabetical order, so the log shows the codes as they were passed and
    // not sorted.
    entries[0].code = "b-skill";
    entries[1].code = "a-skill";
    ASSERT_TRUE(append_transaction_log(paths, transaction_type::REFRESH_REGISTRY, TRANSACTION_COMPLETED, entries));
    // With no entries given, skillCodes is written as an empty list and the key stays.
    ASSERT_TRUE(append_transaction_log(paths, transaction_type::UNINSTALL_SKILL, TRANSACTION_COMPLETED));
    reset_clock_for_testing();
    EXPECT_EQ(read_file(paths.transaction_log),
              R"({"createdAt":"2026-12-15T19:21:00.120+00:00","skillCodes":["b-skill","a-skill"],"status":"completed","transactionId":"skill-tx-20261215192100","type":"refresh_registry"})"
              "\n"
              R"({"createdAt":"2026-12-15T19:21:00.120+00:00","skillCodes":[],"status":"completed","transactionId":"skill-tx-20261215192100","type":"uninstall_skill"})"
              "\n");
}

// Appending creates the log file but not its folder. The failure comes back as an error and leaves
// no folder behind.
TEST(RegistryStore, AppendWithoutLogsFolderFailsToOpen)
{
    TempHome home;
    SkillPaths paths = skill_paths(home.path());
    auto appended = append_transaction_log(paths, transaction_type::BOOTSTRAP, TRANSACTION_COMPLETED);
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().message(), "Failed to open " + paths.transaction_log.string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(paths.logs_dir));
}
