#pragma once

#include <optional>
#include <string_view>

namespace lumendesk::api {

// Test scenarios of the scripted agent, chosen by markers in the prompt.
// Markers may be combined ("[scenario:slow] [scenario:ask]"):
//   [scenario:direct]     the plan stream answers directly (direct_answer);
//                         a run answers with one direct_answer and a result
//   [scenario:ask]        the run calls AskUserQuestion and then waits until
//                         /agent/stop/{sessionId} (or the client leaves)
//   [scenario:retry]      the first run of a task fails with a retryable
//                         error event; the repeated request succeeds
//   [scenario:max-turns]  the run ends with the result subtype error_max_turns
//   [scenario:no-done]    the stream ends after the tool result, with neither
//                         a result nor a done event
//   [scenario:files]      the run uses the skill "report-writer", writes notes.md,
//                         table.csv and page.html with Write, builds report.docx,
//                         slides.pptx, data.xlsx and paper.pdf with one Bash call
//                         (named in its output and again in the last text), and
//                         writes notes.md a second time
//   [scenario:pages]      the run writes only table.csv and page.html (twice)
//   [scenario:slow]       about 750 ms between events
//   [scenario:split-utf8] each line holding non-ASCII text goes out in two
//                         chunks cut inside a UTF-8 sequence
//   [scenario:http-NNN]   the request is answered with HTTP NNN (400 to 599)
//                         and a JSON error body instead of a stream
struct AgentScenario {
    enum class Kind { Normal, Direct, Ask, Retry, MaxTurns, NoDone, Files, Pages };

    Kind kind = Kind::Normal;
    bool slow = false;
    bool split_utf8 = false;
    std::optional<int> http_status;

    static AgentScenario from_prompt(std::string_view prompt);
};

} // namespace lumendesk::api
