#pragma once

#include "common/strict_json.h"
#include "skills_registry/validator_output.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// One finding about a skill, made from the validator's report: either a
// completeness issue (severity "error", code "completeness") or a security
// finding (its severity lower-cased, code = its category). Shared by the
// registry's revalidation and the import preview; written with all six keys,
// an absent value as null.
struct ValidationFinding {
    std::string severity;
    std::string code;
    std::optional<std::string> file;
    std::optional<std::uint32_t> line;
    std::string message;
    std::optional<std::string> evidence;
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::ValidationFinding> {
    using T = lumendesk::ValidationFinding;
    static constexpr std::string_view name = "ValidationFinding";
    static constexpr auto fields = std::tuple {
        required_field("severity", &T::severity),
        required_field("code", &T::code),
        optional_field("file", &T::file),
        optional_field("line", &T::line),
        required_field("message", &T::message),
        optional_field("evidence", &T::evidence),
    };
};

namespace lumendesk {

// One finding per completeness issue, in order: severity "error", code
// "completeness", the issue's file, line and message, no evidence.
std::vector<ValidationFinding> completeness_findings(std::vector<ValidatorIssue> issues);

// One finding per security finding, in order: its severity lower-cased
// (Unicode, not only ASCII), code = its category, and its file, line,
// message and evidence.
std::vector<ValidationFinding> collect_revalidation_findings(std::vector<ValidatorFinding> findings);

} // namespace lumendesk
