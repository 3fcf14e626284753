#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "common/strict_json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// The outcome of checking one skill's private configuration. Stored under
// `privateConfig` of a registry entry and returned alone by the status
// command. Always built and replaced whole.
struct SkillPrivateConfigState {
    bool required = false;
    std::string status;                       // "not_required", "missing", "invalid", "ready" (any text when read)
    std::optional<std::string> summary;       // one line for the user, in Chinese
    std::vector<std::string> missing_fields;  // configuration files that do not exist (file names, not form fields)
    std::vector<std::string> invalid_fields;  // labels of failing fields and messages of unreadable files
    std::optional<std::string> entry_type;    // "form" when the skill declares none
    std::optional<std::string> storage_dir;   // home-relative form
    std::optional<std::string> last_checked_at; // RFC 3339, UTC
};

} // namespace lumendesk

// All eight keys are always written, an absent value as null.
template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillPrivateConfigState> {
    using T = lumendesk::SkillPrivateConfigState;
    static constexpr std::string_view name = "SkillPrivateConfigState";
    static constexpr auto fields = std::tuple {
        required_field("required", &T::required),
        required_field("status", &T::status),
        optional_field("summary", &T::summary),
        required_field("missingFields", &T::missing_fields),
        required_field("invalidFields", &T::invalid_fields),
        optional_field("entryType", &T::entry_type),
        optional_field("storageDir", &T::storage_dir),
        optional_field("lastCheckedAt", &T::last_checked_at),
    };
};

namespace lumendesk {

// Compact JSON text, as command results carry it.
std::string serialize_private_config_state(const SkillPrivateConfigState& state);
// Reads one state from the whole text; the error is the reader's message.
Result<SkillPrivateConfigState> deserialize_private_config_state(std::string_view text);

} // namespace lumendesk
