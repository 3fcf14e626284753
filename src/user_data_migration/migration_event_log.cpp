/*
 * Turns one migration event into a single line of compact JSON and appends it to the log in the
 * given folder. The line is complete before the file is opened, and whatever goes wrong, from the
 * clock to the write, ends inside the append function, so callers get no result to check.
 */
#include "user_data_migration/migration_event_log.h"

#include "common/write_all.h"
#include "user_data_migration/host_platform.h"

#include <fcntl.h>
#include <unistd.h>

namespace lumendesk {

std::string migration_event_line(std::string_view event, std::string_view migration_id,
                                 std::optional<Json> details, TimePoint at)
{
    Json record = Json::object();
    record["data"] = details ? std::move(*details) : Json(nullptr);
    record["event"] = std::string(event);
    record["migration_id"] = std::string(migration_id);
    record["module"] = std::string(MIGRATION_EVENT_MODULE);
    record["platform_family"] = host_platform_family();
    // This one name gives "error"; "migration.skipped" or a newly added event is logged as "ok".
    record["result"] = event == "migration.failed" ? "error" : "ok";
    record["timestamp"] = rfc3339_utc(at);
    record["version"] = std::string(PROGRAM_VERSION);
    std::string line = json_compact(record);
    line.push_back('\n');
    return line;
}

void append_migration_event(const std::filesystem::path& logs, std::string_view event,
                            std::string_view migration_id, std::optional<Json> details,
                            const MigrationClock& clock)
{
    try {
        std::string line = migration_event_line(event, migration_id, std::move(details), clock());
        auto file = logs / MIGRATION_EVENT_LOG_NAME;
        // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW makes the open
        // fail when the log name is a symbolic link.
        int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        write_all(fd, line);
        ::close(fd);
    } catch (...) {
        // The event log is a record, not a dependency: a lost line is dropped.
    }
}

} // namespace lumendesk
