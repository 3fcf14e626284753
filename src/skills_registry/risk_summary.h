#pragma once

#include "skills_registry/import_conflict.h"
#include "skills_registry/validation_finding.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumendesk {

// The validator's verdict and a possible clash with an installed skill,
// condensed for the user.
struct RiskSummary {
    std::uint8_t score = 0; // 100, 90, 85, 60, 30, 25 or 10
    std::string level;      // "blocked", "high", "medium" or "low"
    std::string summary;
    bool can_install = false; // false exactly for "blocked"
};

// The first rule that holds decides: incomplete (100, blocked); a conflict
// that may not be replaced (90, blocked, its message); a "high" finding or
// status "fail" with risk level HIGH (85, blocked); "medium" (60, high);
// "low" (30, medium); a replaceable conflict (25, medium); else 10, low.
// Finding severities are compared exactly (their makers lower-case them), the
// risk level after full Unicode upper-casing, the status with ASCII case
// ignored. Of the completeness findings only their number counts.
RiskSummary summarize_import_risk(bool completeness_passed, std::string_view security_status,
                                  const std::optional<std::string>& risk_level,
                                  std::span<const ValidationFinding> completeness_findings,
                                  std::span<const ValidationFinding> security_findings,
                                  const std::optional<ImportConflict>& conflict);

} // namespace lumendesk
