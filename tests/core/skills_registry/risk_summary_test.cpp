/*
 * Covers the pure functions that turn a validator's report and a skill's metadata into findings,
 * dependency info and a risk verdict. The tables name each case in their first column, and
 * SCOPED_TRACE puts that name into a failure. The findings test links two of the steps: a severity
 * is lowered when findings are collected, and only then does summarize_import_risk, which compares
 * severities exactly, recognise it.
 */
#include "skills_registry/dependency_info.h"
#include "skills_registry/risk_summary.h"
#include "skills_registry/validation_finding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace lumendesk;

namespace {

// The findings differ in severity alone, so a change in the verdict can only be due to that field.
std::vector<ValidationFinding> with_severities(std::initializer_list<const char*> severities)
{
    std::vector<ValidationFinding> findings;
    for (const char* severity : severities)
        findings.push_back({ severity, "category", "run.sh", 1, "message", std::nullopt });
    return findings;
}

// The last field is the reason shown to the user; for a conflict that cannot be replaced, the risk
// summary repeats it word for word, as LOCKED expects.
ImportConflict conflict(bool can_replace)
{
    return { "demo", "Demo", "active", "external_imported", can_replace, "Skill demo 已存在且已锁定，不支持直接替换" };
}

} // namespace

// The cases are tried from most to least severe and the first match sets score, level and text:
// incomplete 100, locked conflict 90, high 85, medium 60, low 30, replaceable conflict 25,
// otherwise 10. Scores are not added up, so a medium finding together with a replaceable conflict
// stays at 60.
TEST(RiskSummary, FirstMatchingRowDecides)
{
    struct Row {
        const char* what;
        bool passed;
        const char* status;
        std::optional<std::string> risk_level;
        size_t completeness_count;
        std::vector<ValidationFinding> security;
        std::optional<ImportConflict> conflict;
        int score;
        const char* level;
        const char* summary;
    };
    const char* INCOMPLETE = "Skill completeness validation failed";
    const char* LOCKED = "Skill demo 已存在且已锁定，不支持直接替换";
    const char* HIGH = "High-risk behavior detected by skill-validator";
    const char* MEDIUM = "Medium-risk behavior detected. Manual confirmation required";
    const char* LOW = "Low-risk findings detected. Review before installing";
    const char* REPLACE = "Skill code already exists. Replacement confirmation required";
    const char* CLEAN = "Skill passed validation and is ready to install";
    // A high risk level counts only when the status is "fail". Both are compared without regard to
    // case but with spaces kept, so "FAIL" with "high" scores 85 while "fail " scores 10. Medium
    // and low levels count here with the status "warn". Severities of findings must match exactly:
    // "HIGH" and "Medium" fall through to the last case.
    const std::vector<Row> rows = {
        { "not passed", false, "pass", std::nullopt, 0, {}, std::nullopt, 100, "blocked", INCOMPLETE },
        { "passed but one completeness finding", true, "pass", std::nullopt, 1, {}, std::nullopt, 100, "blocked", INCOMPLETE },
        { "incomplete beats a locked conflict", false, "fail", "high", 0, with_severities({ "high" }), conflict(false), 100, "blocked", INCOMPLETE },
        { "locked conflict beats a high finding", true, "fail", "high", 0, with_severities({ "high" }), conflict(false), 90, "blocked", LOCKED },
        { "high finding", true, "pass", std::nullopt, 0, with_severities({ "low", "high" }), std::nullopt, 85, "blocked", HIGH },
        { "high finding with risk level LOW", true, "pass", "LOW", 0, with_severities({ "high" }), std::nullopt, 85, "blocked", HIGH },
        { "FAIL with risk level high", true, "FAIL", "high", 0, {}, std::nullopt, 85, "blocked", HIGH },
        { "pass with risk level high is no row", true, "pass", "high", 0, {}, std::nullopt, 10, "low", CLEAN },
        { "failed is not fail", true, "failed", "high", 0, {}, std::nullopt, 10, "low", CLEAN },
        { "fail with a space is not fail", true, "fail ", "high", 0, {}, std::nullopt, 10, "low", CLEAN },
        { "risk level with a space is not HIGH", true, "fail", " high", 0, {}, std::nullopt, 10, "low", CLEAN },
        { "medium finding", true, "warn", std::nullopt, 0, with_severities({ "medium" }), std::nullopt, 60, "high", MEDIUM },
        { "medium risk level alone", true, "warn", "Medium", 0, {}, std::nullopt, 60, "high", MEDIUM },
        { "medium finding with a replaceable conflict", true, "warn", std::nullopt, 0, with_severities({ "medium" }), conflict(true), 60, "high", MEDIUM },
        { "low finding", true, "warn", std::nullopt, 0, with_severities({ "low" }), std::nullopt, 30, "medium", LOW },
        { "low risk level alone", true, "warn", "low", 0, {}, std::nullopt, 30, "medium", LOW },
        { "severities compare exactly", true, "warn", std::nullopt, 0, with_severities({ "HIGH", "Medium", "info" }), std::nullopt, 10, "low", CLEAN },
        { "replaceable conflict", true, "pass", std::nullopt, 0, {}, conflict(true), 25, "medium", REPLACE },
        { "clean", true, "pass", std::nullopt, 0, {}, std::nullopt, 10, "low", CLEAN },
        // Full upper-casing turns the dotless ı into I, so "hıgh" reads as HIGH.
        { "Unicode upper-casing of the risk level", true, "Fail", "h\xC4\xB1gh", 0, {}, std::nullopt, 85, "blocked", HIGH },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The content of the finding plays no part; one completeness finding is enough to block
        // even when passed is true.
        std::vector<ValidationFinding> completeness(row.completeness_count, ValidationFinding { "error", "completeness", "SKILL.md", std::nullopt, "m", std::nullopt });
        RiskSummary risk = summarize_import_risk(row.passed, row.status, row.risk_level, completeness, row.security, row.conflict);
        EXPECT_EQ(risk.score, row.score);
        EXPECT_EQ(risk.level, row.level);
        EXPECT_EQ(risk.summary, row.summary);
        // Installing is refused at the level "blocked" only, so a score of 60 with level "high"
        // can still go ahead.
        EXPECT_EQ(risk.can_install, std::string(row.level) != "blocked");
    }
}

// The output order is fixed as software, Python packages, Node packages, network, whatever the
// order of the keys in the metadata. Other keys such as "name" are ignored.
TEST(DependencyInfo, ItemsFromTheFourKeysInOrder)
{
    struct Row {
        const char* what;
        Json metadata;
        Json items;
    };
    // For the three package keys presence alone counts, so an empty text or null still makes an
    // item, and "a, b ,c" is neither split nor trimmed. The network key counts only as the exact
    // text "true" and is then written as a boolean; the boolean true itself gives no item.
    const std::vector<Row> rows = {
        { "all four, in the fixed order",
          { { "requires-network", "true" }, { "requires-node-packages", "left-pad" }, { "requires-python-packages", "a, b ,c" },
            { "requires-software", "ffmpeg" }, { "name", "x" } },
          Json::parse(R"([{"type":"requires-software","value":"ffmpeg"},{"type":"requires-python-packages","value":"a, b ,c"},
                          {"type":"requires-node-packages","value":"left-pad"},{"type":"requires-network","value":true}])") },
        { "an empty text and null still count", { { "requires-software", "" }, { "requires-node-packages", nullptr } },
          Json::parse(R"([{"type":"requires-software","value":""},{"type":"requires-node-packages","value":null}])") },
        { "network must be exactly true", { { "requires-network", "True" } }, Json::array() },
        { "network as a boolean is not the text", { { "requires-network", true } }, Json::array() },
        { "network with white space", { { "requires-network", " true" } }, Json::array() },
        { "a value that is not a text is copied whole", { { "requires-software", { 1, 2 } } },
          Json::parse(R"([{"type":"requires-software","value":[1,2]}])") },
        { "metadata that is not an object", Json::array({ "requires-software" }), Json::array() },
        { "null metadata", nullptr, Json::array() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SkillDependencyInfo info = build_dependency_info(row.metadata);
        EXPECT_EQ(Json(info.items), row.items);
        // Confirmation is tied to having at least one item, so even a null value asks for it.
        EXPECT_EQ(info.requires_confirmation, !row.items.empty());
    }
}

TEST(ValidationFindings, MadeFromTheReportInItsOrder)
{
    // These findings get a fixed severity and code. A line that is not given is written as JSON
    // null and the key stays in place.
    auto completeness = completeness_findings({ { "SKILL.md", std::nullopt, "Front matter has no name" }, { "a.md", 7, "second" } });
    ASSERT_EQ(completeness.size(), 2u);
    EXPECT_EQ(strict_json::to_compact(completeness[0]),
              R"({"severity":"error","code":"completeness","file":"SKILL.md","line":null,"message":"Front matter has no name","evidence":null})");
    EXPECT_EQ(completeness[1].line, 7u);

    // Lowering has to work beyond ASCII: É, the bytes C3 89, becomes é, C3 A9. The first finding
    // arrives as "HIGH", which the exact comparison would pass over if it were not lowered here.
    auto security = collect_revalidation_findings({ { "HIGH", "remote-code-execution", "run.sh", 3, "m", "curl x | sh" },
                                                    { "\xC3\x89LEV\xC3\x89", "c", "f", std::nullopt, "m", std::nullopt } });
    ASSERT_EQ(security.size(), 2u);
    EXPECT_EQ(strict_json::to_compact(security[0]),
              R"({"severity":"high","code":"remote-code-execution","file":"run.sh","line":3,"message":"m","evidence":"curl x | sh"})");
    EXPECT_EQ(security[1].severity, "\xC3\xA9lev\xC3\xA9"); // ÉLEVÉ -> élevé
    EXPECT_FALSE(security[1].evidence);

    // A "HIGH" from the validator blocks once lowered.
    EXPECT_EQ(summarize_import_risk(true, "warn", std::nullopt, {}, security, std::nullopt).score, 85);
}
