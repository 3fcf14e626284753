#pragma once

#include "common/strict_json.h"

#include <string>
#include <string_view>

namespace lumendesk {

// The clash between a skill being imported and an installed skill with the
// same code. The risk summary reads only `can_replace` and `message`; the
// import preview fills and writes all six.
struct ImportConflict {
    std::string skill_code;
    std::string installed_name;
    std::string status;
    std::string source_type;
    bool can_replace = false; // the installed skill may be replaced
    std::string message;      // for the user; the risk summary when it may not be replaced
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::ImportConflict> {
    using T = lumendesk::ImportConflict;
    static constexpr std::string_view name = "ImportConflict";
    static constexpr auto fields = std::tuple {
        required_field("skillCode", &T::skill_code),
        required_field("installedName", &T::installed_name),
        required_field("status", &T::status),
        required_field("sourceType", &T::source_type),
        required_field("canReplace", &T::can_replace),
        required_field("message", &T::message),
    };
};
