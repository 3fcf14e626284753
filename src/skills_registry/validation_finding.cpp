/*
 * Converts both kinds of validator entry into one common finding type. The lists are taken by
 * value and their texts moved out, so a caller that moves its list in avoids copying them.
 */
#include "skills_registry/validation_finding.h"

#include "common/text_case.h"

#include <utility>

namespace lumendesk {

std::vector<ValidationFinding> completeness_findings(std::vector<ValidatorIssue> issues)
{
    std::vector<ValidationFinding> findings;
    findings.reserve(issues.size());
    // Values fill the fields by position; swapping two texts could still compile and would mix
    // them up.
    for (auto& issue : issues)
        findings.push_back({ "error", "completeness", std::move(issue.file), issue.line, std::move(issue.message), std::nullopt });
    return findings;
}

std::vector<ValidationFinding> collect_revalidation_findings(std::vector<ValidatorFinding> findings)
{
    std::vector<ValidationFinding> mapped;
    mapped.reserve(findings.size());
    for (auto& finding : findings)
        mapped.push_back({ unicode_lower(finding.severity), std::move(finding.category), std::move(finding.file), finding.line,
                           std::move(finding.message), std::move(finding.evidence) });
    return mapped;
}

} // namespace lumendesk
