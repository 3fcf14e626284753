/*
 * Turns the results of an import check into one score, level and message. The tests run from the
 * highest score to the lowest and the first match returns, so their order decides the verdict and
 * milder causes go unmentioned. An import that matches no test gets the low verdict.
 */
#include "skills_registry/risk_summary.h"

#include "common/text_case.h"

#include <algorithm>

namespace lumendesk {

namespace {

bool is_ascii_fail(std::string_view status)
{
    constexpr std::string_view FAIL = "fail";
    // The sizes are compared first because std::equal reads as many characters from FAIL as status
    // has.
    return status.size() == FAIL.size() && std::equal(status.begin(), status.end(), FAIL.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

bool any_severity(std::span<const ValidationFinding> findings, std::string_view severity)
{
    return std::any_of(findings.begin(), findings.end(), [&](const auto& finding) { return finding.severity == severity; });
}

RiskSummary verdict(std::uint8_t score, std::string level, std::string summary)
{
    // Worked out before the level is moved away. Only "blocked" forbids installing, so a score of
    // 60 with level "high" still allows it.
    bool can_install = level != "blocked";
    return { score, std::move(level), std::move(summary), can_install };
}

} // namespace

RiskSummary summarize_import_risk(bool completeness_passed, std::string_view security_status,
                                  const std::optional<std::string>& risk_level,
                                  std::span<const ValidationFinding> completeness_findings,
                                  std::span<const ValidationFinding> security_findings,
                                  const std::optional<ImportConflict>& conflict)
{
    // A completeness finding blocks even when the passed flag is true.
    if (!completeness_passed || !completeness_findings.empty())
        return verdict(100, "blocked", "Skill completeness validation failed");
    if (conflict && !conflict->can_replace)
        return verdict(90, "blocked", conflict->message);
    const std::string level = risk_level ? unicode_upper(*risk_level) : std::string();
    // HIGH as a level needs a failing status beside it, while MEDIUM and LOW below count alone:
    // level "medium" with one low finding gives 60, not 30.
    if (any_severity(security_findings, "high") || (is_ascii_fail(security_status) && level == "HIGH"))
        return verdict(85, "blocked", "High-risk behavior detected by skill-validator");
    if (any_severity(security_findings, "medium") || level == "MEDIUM")
        return verdict(60, "high", "Medium-risk behavior detected. Manual confirmation required");
    if (any_severity(security_findings, "low") || level == "LOW")
        return verdict(30, "medium", "Low-risk findings detected. Review before installing");
    // A conflict that gets this far can be replaced, as the others returned 90 above.
    if (conflict)
        return verdict(25, "medium", "Skill code already exists. Replacement confirmation required");
    return verdict(10, "low", "Skill passed validation and is ready to install");
}

} // namespace lumendesk
