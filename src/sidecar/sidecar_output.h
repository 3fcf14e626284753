#pragma once

// Copying what the local API server prints into the structured log.

#include "logging/log.h"
#include "sidecar/child_process.h"

#include <string>
#include <string_view>

namespace lumendesk {

// Levels of the server's lines (ASCII letters compared without case).
// Standard error: error when the line names a failure, warn otherwise.
LogLevel stderr_line_level(std::string_view line);
// Standard output: debug for "[debug]" or " debug ", info otherwise.
LogLevel stdout_line_level(std::string_view line);

// "TerminatedPayload { code: Some(1), signal: None }".
std::string terminated_payload_text(const ProcessExit& exit);

// The output task: writes one record per non-blank line of the server and
// the termination, until the server has ended or the channel closes.
// Prints nothing on the console.
void forward_sidecar_output(ChildEvents& events);

} // namespace lumendesk
