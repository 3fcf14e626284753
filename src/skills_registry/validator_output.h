#pragma once

#include "common/result.h"
#include "common/strict_json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// The skill validator's JSON report, read strictly: exact keys, other keys
// skipped, strings kept exactly as given (no trimming or case folding).

// One completeness problem.
struct ValidatorIssue {
    std::string file;
    std::optional<std::uint32_t> line;
    std::string message;
};

// Whether the skill is complete.
struct ValidatorCompleteness {
    bool passed = false;
    std::vector<ValidatorIssue> issues;
};

// One security finding.
struct ValidatorFinding {
    std::string severity;
    std::string category;
    std::string file;
    std::optional<std::uint32_t> line;
    std::string message;
    std::optional<std::string> evidence;
};

// The security verdict. The report spells `risk_level` in snake_case.
struct ValidatorSecurity {
    std::string status;
    std::optional<std::string> risk_level;
    std::vector<ValidatorFinding> findings; // absent -> empty; null is refused
};

struct ValidatorOutput {
    ValidatorCompleteness completeness;
    ValidatorSecurity security;
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::ValidatorIssue> {
    using T = lumendesk::ValidatorIssue;
    static constexpr std::string_view name = "ValidatorIssue";
    static constexpr auto fields = std::tuple {
        required_field("file", &T::file),
        optional_field("line", &T::line),
        required_field("message", &T::message),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::ValidatorCompleteness> {
    using T = lumendesk::ValidatorCompleteness;
    static constexpr std::string_view name = "ValidatorCompleteness";
    static constexpr auto fields = std::tuple {
        required_field("passed", &T::passed),
        required_field("issues", &T::issues),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::ValidatorFinding> {
    using T = lumendesk::ValidatorFinding;
    static constexpr std::string_view name = "ValidatorFinding";
    static constexpr auto fields = std::tuple {
        required_field("severity", &T::severity),
        required_field("category", &T::category),
        required_field("file", &T::file),
        optional_field("line", &T::line),
        required_field("message", &T::message),
        optional_field("evidence", &T::evidence),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::ValidatorSecurity> {
    using T = lumendesk::ValidatorSecurity;
    static constexpr std::string_view name = "ValidatorSecurity";
    static constexpr auto fields = std::tuple {
        required_field("status", &T::status),
        optional_field("risk_level", &T::risk_level),
        defaulted_field("findings", &T::findings),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::ValidatorOutput> {
    using T = lumendesk::ValidatorOutput;
    static constexpr std::string_view name = "ValidatorOutput";
    static constexpr auto fields = std::tuple {
        required_field("completeness", &T::completeness),
        required_field("security", &T::security),
    };
};

namespace lumendesk {

// Reads the validator's whole standard output (already decoded to UTF-8):
// one report, white space around it only. The error is the reader's message,
// ending with the line and column.
Result<ValidatorOutput> parse_validator_output(std::string_view text);

} // namespace lumendesk
