#pragma once

#include "common/json_text.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace lumendesk {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3, Crash = 4 };

std::string_view log_level_name(LogLevel level);
std::string_view log_level_file(LogLevel level);

// `logs` inside `.lumendesk` in the home folder; without a home folder, the
// same two folders inside our private temporary folder. Not created here.
std::filesystem::path logs_dir();

// Appends one JSON record line to the level's file. Never fails its caller:
// a record that cannot be written whole (a full disk) is cut back out of the
// file, so the file only ever holds whole lines; the first such failure of
// the process is reported once on stderr.
void write_log_event(LogLevel level, std::string_view module, std::string_view event,
                     std::string_view message, std::optional<Json> data = std::nullopt);

// Rewrites manifest.json in the log folder as a whole (temporary file and
// rename). Never fails its caller.
void write_log_manifest();

// For tests: replaces the write of one record line to the open level file
// (true when every byte was written, false with errno set otherwise; it may
// have written a part first). An empty function restores the real writer.
using LogRecordWriter = std::function<bool(int fd, std::string_view line)>;
void set_log_record_writer_for_testing(LogRecordWriter writer);

} // namespace lumendesk
