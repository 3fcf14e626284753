/*
 * Turns the server's event channel into log records. forward_sidecar_output pulls events one at a
 * time until Terminated arrives or the channel closes, and closes with one "output ended" record
 * either way. Lines are decoded and trimmed first, and only then given a level from the words they
 * contain.
 */
#include "sidecar/sidecar_output.h"

#include "common/paths.h"
#include "common/text_case.h"
#include "common/white_space.h"

#include <algorithm>

namespace lumendesk {

namespace {

// Matches substrings, not whole words, and compares case, so the callers lower the text first and
// pass needles in lower case.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles)
{
    return std::any_of(needles.begin(), needles.end(), [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

std::string optional_text(const std::optional<int>& value)
{
    return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

void write_server_line(const ChildEvent& event)
{
    // Event text is raw bytes, so it is decoded before trimming. The view below points into this
    // string, which must therefore live until the record is written.
    std::string decoded = lossy_utf8(event.text);
    std::string_view line = trim_white_space(decoded);
    if (line.empty())
        return;
    if (event.kind == ChildEvent::Kind::StdoutLine)
        write_log_event(stdout_line_level(line), "ApiSidecarStdout", "sidecar.stdout", line, Json { { "channel", "stdout" } });
    else
        write_log_event(stderr_line_level(line), "ApiSidecarStderr", "sidecar.stderr", line, Json { { "channel", "stderr" } });
}

void write_output_ended()
{
    write_log_event(LogLevel::Warn, "DesktopSidecar", "sidecar.output_ended", "[API] ⚠️  Event loop ended - no more output");
    write_log_manifest();
}

} // namespace

LogLevel stderr_line_level(std::string_view line)
{
    std::string lowered = ascii_lower(line);
    // The word may stand anywhere in the line: "Request FAILED" is lowered to "request failed" and
    // gives Error.
    if (contains_any(lowered, { "crash", "fatal", "uncaught", "unhandled", "error", "failed", "exception" }))
        return LogLevel::Error;
    return LogLevel::Warn;
}

LogLevel stdout_line_level(std::string_view line)
{
    std::string lowered = ascii_lower(line);
    // The second needle needs a space on both sides. "[DEBUG] ready" gives Debug, while a trimmed
    // line starting with "debug " gives Info.
    if (contains_any(lowered, { "[debug]", " debug " }))
        return LogLevel::Debug;
    return LogLevel::Info;
}

std::string terminated_payload_text(const ProcessExit& exit)
{
    return "TerminatedPayload { code: " + optional_text(exit.code) + ", signal: " + optional_text(exit.signal) + " }";
}

void forward_sidecar_output(ChildEvents& events)
{
    write_log_event(LogLevel::Info, "DesktopSidecar", "sidecar.output_listener", "[API] Listening for sidecar output...");
    write_log_manifest();
    while (auto event = events.next()) {
        switch (event->kind) {
        case ChildEvent::Kind::StdoutLine:
        case ChildEvent::Kind::StderrLine:
            write_server_line(*event);
            break;
        case ChildEvent::Kind::Error:
            // An error event does not end the loop; lines and the termination may still follow.
            write_log_event(LogLevel::Crash, "DesktopSidecar", "sidecar.spawn_error", "[API SPAWN ERROR] " + event->text);
            break;
        case ChildEvent::Kind::Terminated:
            write_log_event(LogLevel::Warn, "DesktopSidecar", "sidecar.terminated",
                "[API] ⚠️  Process terminated with status: " + terminated_payload_text(event->exit));
            write_log_manifest();
            write_output_ended();
            // Terminated is the last event, so returning here loses nothing and avoids a second
            // "output ended" record after the loop.
            return;
        }
    }
    write_output_ended();
}

} // namespace lumendesk
