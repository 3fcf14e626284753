#pragma once

#include "build_settings.h"
#include "common/json_text.h"
#include "user_data_migration/migration_locations.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumendesk {

inline constexpr std::string_view MIGRATION_EVENT_LOG_NAME = "data-migration.jsonl";
inline constexpr std::string_view MIGRATION_EVENT_MODULE = "user_data_compat";

// One line of the event log (with its line feed): the eight members in
// ascending key order, details included.
std::string migration_event_line(std::string_view event, std::string_view migration_id,
                                 std::optional<Json> details, TimePoint at);

// Appends one line to data-migration.jsonl in the logs folder. Never fails
// its caller: a missing folder or a failed write drops the event. The
// folder is not created here.
void append_migration_event(const std::filesystem::path& logs, std::string_view event,
                            std::string_view migration_id, std::optional<Json> details = std::nullopt,
                            const MigrationClock& clock = now);

} // namespace lumendesk
