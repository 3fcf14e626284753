/*
 * Serves a scripted agent over HTTP: each plan or execution request becomes a chunked stream of
 * JSON events written by one content provider call. The handler parses the request and settles
 * scripted HTTP failures first, then registers a run under a fresh session id and hands httplib a
 * lambda that plays the script through an event writer. Every step reports whether the stream is
 * still alive, so a stop request or a vanished client ends the script at its next event. The
 * service mutex guards the run table, the retry keys and the message counter, while each run
 * guards its own stop flag.
 */
#include "agent_service.h"

#include "agent_scenario.h"
#include "common/atomic_file.h"
#include "common/paths.h"
#include "console.h"
#include "home_paths.h"
#include "http_support.h"
#include "sample_documents.h"
#include "secrets.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>

namespace lumendesk::api {

using namespace std::chrono_literals;

// One running stream; /agent/stop/{sessionId} wakes and ends it.
struct AgentRun {
    // Set before the run enters the table and left alone afterwards, so the stream reads it
    // without taking the lock.
    std::string session_id;
    // Guards `stopped` and pairs with `wake`. stop_all() takes this lock while holding the service
    // mutex, so code holding this one must not go on to take the service mutex.
    std::mutex mutex;
    std::condition_variable wake;
    // Goes from false to true once and is not reset; a stopped run cannot be resumed, and the
    // client needs a new session.
    bool stopped = false;

    void stop()
    {
        {
            // The flag changes under the lock so that a stream in pause() cannot test it, miss the
            // change and then sleep through the notification. Notifying after the unlock lets the
            // woken thread take the mutex at once.
            std::lock_guard lock(mutex);
            stopped = true;
        }
        wake.notify_all();
    }

    bool is_stopped()
    {
        // Needed because the flag is a plain bool that another request's thread may set at the
        // same time.
        std::lock_guard lock(mutex);
        return stopped;
    }

    // Waits for the duration; false when the run was stopped meanwhile or
    // the client has gone away.
    bool pause(std::chrono::milliseconds duration, httplib::DataSink& sink)
    {
        // The end is fixed once, so early wake-ups and the short slices below do not lengthen the
        // total wait.
        auto deadline = std::chrono::steady_clock::now() + duration;
        std::unique_lock lock(mutex);
        while (!stopped) {
            auto now = std::chrono::steady_clock::now();
            // A zero or elapsed duration ends here without waiting, but still tells the caller
            // whether the client is there.
            if (now >= deadline)
                return sink.is_writable();
            // Waiting releases the mutex, which lets stop() in. Slices of at most 250 ms are
            // needed because a closed connection does not signal the condition variable: a 750 ms
            // pause is about three slices, and a departed client is noticed after one of them
            // instead of at the end. The explicit template argument gives both durations one type
            // for std::min.
            wake.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, 250ms));
            if (!sink.is_writable())
                return false;
        }
        return false;
    }
};

namespace {

// Replaces the configured delay between events when the scenario asks for a slow stream.
constexpr auto SLOW_DELAY = 750ms;
constexpr auto SPLIT_PAUSE = 120ms;
// Longest time a stream stays open on an unanswered question. It holds a connection and its thread
// for that time, unless a stop or a lost client ends it sooner.
constexpr auto QUESTION_WAIT = 120s;

// Writes events as "data: {json}" lines with the scripted pauses between them.
class EventStream {
public:
    EventStream(httplib::DataSink& sink, AgentRun& run, std::chrono::milliseconds delay, bool split, bool verbose)
        : m_sink(sink), m_run(run), m_delay(delay), m_split(split), m_verbose(verbose)
    {
    }

    // Sends one event and answers whether the stream can go on. Callers chain the calls with && or
    // return on false, so nothing more is written once the run has been stopped or the client has
    // left.
    bool send(const Json& event)
    {
        // The first event goes out at once and later ones wait first. With a delay of 100 ms,
        // three events leave at about 0, 100 and 200 ms, and no time is spent after the last.
        if (m_sent++ && !m_run.pause(m_delay, m_sink))
            return false;
        // Covers the first event, which skips the pause: a run stopped between its registration
        // and this point sends nothing at all.
        if (m_run.is_stopped())
            return false;
        if (m_verbose)
            print_line("[API] [debug] stream " + m_run.session_id + " " + event.value("type", "?"));
        // The blank line ends the event in the event-stream format; without it a client would keep
        // collecting lines and not deliver the event.
        std::string line = "data: " + json_compact(event) + "\n\n";
        if (m_split) {
            // Cut after the first byte of the first multi-byte sequence.
            for (size_t i = 0; i < line.size(); ++i) {
                // Bytes from 0xC0 up begin a multi-byte sequence. For 好, encoded E5 A5 BD, the
                // first write ends with E5 and the second starts with A5 BD, so a client that
                // decodes each chunk separately breaks the character. A line without such a byte
                // falls through to the single write below.
                if (static_cast<unsigned char>(line[i]) >= 0xC0) {
                    if (!m_sink.write(line.data(), i + 1) || !m_run.pause(SPLIT_PAUSE, m_sink))
                        return false;
                    return m_sink.write(line.data() + i + 1, line.size() - i - 1);
                }
            }
        }
        return m_sink.write(line.data(), line.size());
    }

    // Lets a script wait on the run without sending an event, as the question scenario does.
    httplib::DataSink& sink() { return m_sink; }
    AgentRun& run() { return m_run; }

private:
    // Both references are borrowed: the sink lasts for the provider call, and the run is kept
    // alive by the shared pointer in the provider lambda. The stream object must therefore stay
    // local to that call.
    httplib::DataSink& m_sink;
    AgentRun& m_run;
    std::chrono::milliseconds m_delay;
    bool m_split;
    bool m_verbose;
    // Counts attempts, including ones that fail; only its being zero matters, to let the first
    // event through without a delay.
    unsigned m_sent = 0;
};

// Pieces of about `size` characters, never cutting a UTF-8 sequence.
std::vector<std::string> text_pieces(const std::string& text, size_t size)
{
    std::vector<std::string> pieces;
    std::string current;
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        // Continuation bytes have the form 10xxxxxx. For é, C3 A9, the first byte counts as a
        // character and the second is just appended to the same piece.
        bool starts_character = (byte & 0xC0) != 0x80;
        // The cut waits until the next character begins, so the continuation bytes of the last one
        // stay with it. With a size of 8, a text of 20 characters gives pieces of 8, 8 and 4.
        if (starts_character && characters == size) {
            pieces.push_back(std::move(current));
            current.clear();
            characters = 0;
        }
        current.push_back(text[i]);
        if (starts_character)
            ++characters;
    }
    // Keeps the shorter last piece. An empty text yields no pieces, which prompt_excerpt() relies
    // on to choose its fallback title.
    if (!current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

// The first line of the prompt without scenario markers, cut to `limit` characters.
std::string prompt_excerpt(const std::string& prompt, size_t limit)
{
    // Without a newline, find() answers npos and substr() takes the whole prompt.
    std::string text = prompt.substr(0, prompt.find('\n'));
    size_t marker;
    while ((marker = text.find("[scenario:")) != std::string::npos) {
        size_t close = text.find(']', marker);
        // Removes the marker with its bracket: "[scenario:x] Hi" leaves " Hi". An unclosed marker
        // takes the rest of the line with it, which also guarantees that the loop ends.
        text.erase(marker, close == std::string::npos ? std::string::npos : close - marker + 1);
    }
    // Only spaces are trimmed. A line with nothing else left gives npos and becomes empty, so a
    // prompt whose first line is blank gets the fallback title even when later lines hold text.
    size_t begin = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    text = begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
    auto pieces = text_pieces(text, limit);
    if (pieces.empty())
        return "未命名任务";
    // The ellipsis comes on top of the limit: with 60, a longer line gives 60 characters plus the
    // mark, and one of exactly 60 stays as it is.
    return pieces.size() > 1 ? pieces.front() + "…" : pieces.front();
}

// Keeps letters, digits, '-' and '_' of the task id, so separators and dots cannot turn the name
// into a path: "a/b.1" gives "notes-ab1". Ids that differ only in dropped characters, or after the
// first 40 kept ones, share a file name.
std::string safe_file_stem(const std::string& task_id)
{
    std::string stem;
    for (char c : task_id) {
        // The cast matters because std::isalnum is undefined for negative values, which bytes of
        // non-ASCII text can be where char is signed.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            stem.push_back(c);
        if (stem.size() == 40)
            break;
    }
    return stem.empty() ? "notes" : "notes-" + stem;
}

// Builds the object carried inside an "error" event, next to the plain message text.
Json agent_error(std::string_view code, std::string_view category, bool retryable, std::string_view key)
{
    return Json { { "code", code }, { "category", category }, { "retryable", retryable }, { "userMessageKey", key } };
}

// Writes `bytes` to `target` inside the working folder; the failure text, or
// empty on success.
std::string write_output(const Result<fs::path>& folder, const fs::path& target, const std::string& bytes)
{
    // An unresolved folder is reported before the disk is touched, so `target` may be a mere
    // display path in that case.
    if (!folder)
        return folder.error().message();
    std::error_code ec;
    // The error code is tested, not the return value, because create_directories() also answers
    // false when the folder already exists.
    fs::create_directories(*folder, ec);
    if (ec)
        return "Failed to create " + path_text(*folder) + ": " + ec.message();
    if (auto written = write_file_atomic(target, bytes); !written)
        return written.error().message();
    return {};
}

// The parts of a request that a script needs. The stream lambdas copy it, since they run after the
// handler and its local variables are gone.
struct RunRequest {
    std::string endpoint;
    std::string prompt;
    std::string task_id;
    std::optional<std::string> work_dir;
    // Only the length of the conversation is kept; zero, also used when none was sent, selects the
    // opening text for a fresh task.
    size_t conversation_turns = 0;
    AgentScenario scenario;
};

// Checks the body and answers the first problem as text for a 400 reply. It runs before a run is
// registered, so a rejected request leaves nothing to clean up.
Result<RunRequest> read_run_request(const httplib::Request& request, std::string endpoint)
{
    auto body = json_body(request);
    if (!body)
        return body.error();
    RunRequest run;
    run.endpoint = std::move(endpoint);
    auto prompt = string_member(*body, "prompt");
    if (!prompt || prompt->find_first_not_of(" \t\r\n") == std::string::npos)
        return Error("prompt is required");
    run.prompt = *prompt;
    // A missing task id becomes empty and later leads to the plain file name "notes.md".
    run.task_id = string_member(*body, "taskId").value_or("");
    run.work_dir = string_member(*body, "workDir");
    // A workDir that is present but not a text is refused; treating it as absent would silently
    // write into the data folder.
    if (body->contains("workDir") && !run.work_dir)
        return Error("workDir must be a text");
    if (auto conversation = body->find("conversation"); conversation != body->end()) {
        if (!conversation->is_array())
            return Error("conversation must be a list");
        run.conversation_turns = conversation->size();
    }
    // The scenario is read from the full prompt, whereas the excerpt looks at its first line only.
    run.scenario = AgentScenario::from_prompt(run.prompt);
    return run;
}

void reply_scenario_status(httplib::Response& response, int status)
{
    reply_json(response, status,
               Json {
                   { "success", false },
                   { "error", "Scripted failure with HTTP " + std::to_string(status) },
                   { "message", "Scripted failure with HTTP " + std::to_string(status) },
               });
}

// Event streams must arrive as they are written: the first header keeps caches from reusing them,
// the second asks a proxy that honours it not to collect the output.
void set_stream_headers(httplib::Response& response)
{
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Accel-Buffering", "no");
}

} // namespace

AgentService::AgentService(ServerContext& context) : m_context(context) {}

// Wakes the streams but does not wait for them. Their lambdas use this object, so the server must
// have finished its connections before the service is destroyed.
AgentService::~AgentService() { stop_all(); }

// The table and the stream's lambdas share ownership of the run, so a stop request can still use
// it while the stream is ending. The entry exists before the first event is sent, so a client can
// stop the session as soon as it learns the id.
std::shared_ptr<AgentRun> AgentService::start_run()
{
    auto run = std::make_shared<AgentRun>();
    run->session_id = "sess_" + random_hex(12);
    std::lock_guard lock(m_mutex);
    m_runs[run->session_id] = run;
    return run;
}

// Erasing an absent id does nothing, which allows both the script's end and httplib's release
// callback to call this for the same run.
void AgentService::finish_run(const std::string& session_id)
{
    std::lock_guard lock(m_mutex);
    m_runs.erase(session_id);
}

// True the first time a key is seen. The key is then remembered for the life of the service, so
// repeating the same request goes through normally.
bool AgentService::first_attempt(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    return m_failed_once.insert(key).second;
}

// Reaches the runs registered at this moment and leaves them in the table; each stream removes
// itself. At shutdown this comes before the server's stop, because the connection queue waits for
// open connections and a paused stream would hold it up.
void AgentService::stop_all()
{
    std::lock_guard lock(m_mutex);
    for (auto& [id, run] : m_runs)
        run->stop();
}

void AgentService::add_routes(RouteTable& routes)
{
    routes.post("/agent/plan", [this](const httplib::Request& request, httplib::Response& response) {
        auto run_request = read_run_request(request, "plan");
        if (!run_request)
            return reply_failure(response, 400, run_request.error().message());
        // Scripted HTTP failures are answered as ordinary JSON, before any run or stream exists.
        if (run_request->scenario.http_status)
            return reply_scenario_status(response, *run_request->scenario.http_status);
        auto run = start_run();
        auto plan_id = "plan_" + random_hex(8);
        set_stream_headers(response);
        auto delay = run_request->scenario.slow ? std::chrono::milliseconds(SLOW_DELAY) : m_context.config.stream_delay;
        bool verbose = !m_context.config.production();
        // httplib calls a chunked provider again until done() is called. Here one call plays the
        // whole script, so the offset is ignored and the thread stays busy for the length of the
        // stream.
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, run, plan_id, delay, verbose, input = *run_request](size_t, httplib::DataSink& sink) {
                EventStream stream(sink, *run, delay, input.scenario.split_utf8, verbose);
                std::string goal = prompt_excerpt(input.prompt, 60);
                bool ok = stream.send({ { "type", "session" }, { "sessionId", run->session_id } })
                    && stream.send({ { "type", "progress" }, { "key", "planning" } });
                if (ok && input.scenario.kind == AgentScenario::Kind::Direct) {
                    ok = stream.send({ { "type", "direct_answer" },
                                       { "content", "这个问题可以直接回答：" + goal + "。无需制定计划，也无需调用工具。" } });
                } else if (ok) {
                    Json steps = Json::array();
                    const char* descriptions[] = { "理解需求并梳理要点", "撰写 Markdown 文档并保存到任务文件夹", "检查结果并总结" };
                    int number = 1;
                    for (const char* description : descriptions)
                        steps.push_back({ { "id", "step-" + std::to_string(number++) }, { "description", description }, { "status", "pending" } });
                    ok = stream.send({ { "type", "plan" },
                                       { "plan", { { "id", plan_id }, { "goal", goal }, { "steps", steps },
                                                   { "notes", "结果会写成一个 Markdown 文件。" } } } });
                }
                // Leaving out the "done" event does not cut the connection: the chunked response
                // still ends properly, so a client meets a complete stream without its closing
                // event.
                if (ok && input.scenario.kind != AgentScenario::Kind::NoDone)
                    stream.send({ { "type", "done" } });
                // The release callback below does the same, which covers a response dropped before
                // or during the provider call.
                finish_run(run->session_id);
                sink.done();
                return true;
            },
            [this, run](bool) { finish_run(run->session_id); });
    });

    // Makes the handler for both execution routes. The endpoint name separates their retry keys,
    // so the same request fails once on each route.
    auto run_handler = [this](std::string endpoint) {
        return [this, endpoint](const httplib::Request& request, httplib::Response& response) {
            auto run_request = read_run_request(request, endpoint);
            if (!run_request)
                return reply_failure(response, 400, run_request.error().message());
            if (run_request->scenario.http_status)
                return reply_scenario_status(response, *run_request->scenario.http_status);
            auto run = start_run();
            set_stream_headers(response);
            auto delay = run_request->scenario.slow ? std::chrono::milliseconds(SLOW_DELAY) : m_context.config.stream_delay;
            bool verbose = !m_context.config.production();
            unsigned message_base;
            {
                // Reserves two message numbers per run under the lock, so parallel runs do not
                // share ids. From a counter of 0 the first run gets msg_1 and msg_2, the next
                // msg_3 and msg_4.
                std::lock_guard lock(m_mutex);
                message_base = m_message_counter;
                m_message_counter += 2;
            }
            // The && keeps other scenarios from recording a key. The newlines separate the
            // endpoint, the task and the prompt within it.
            bool fail_first = run_request->scenario.kind == AgentScenario::Kind::Retry
                && first_attempt(endpoint + "\n" + run_request->task_id + "\n" + run_request->prompt);
            response.set_chunked_content_provider(
                "text/event-stream",
                [this, run, delay, verbose, message_base, fail_first, input = *run_request](size_t, httplib::DataSink& sink) {
                    auto started = std::chrono::steady_clock::now();
                    EventStream stream(sink, *run, delay, input.scenario.split_utf8, verbose);
                    // Every exit of the script goes through this. It returns true even after a
                    // stop, so the response is closed in the regular way instead of being reported
                    // as a failed provider.
                    auto finish = [&] {
                        finish_run(run->session_id);
                        sink.done();
                        return true;
                    };
                    // Streams a text in pieces of 8 characters under one message id, then repeats
                    // it whole: 20 characters make three deltas and one final event.
                    auto send_text = [&](unsigned number, const std::string& text) {
                        std::string id = "msg_" + std::to_string(number);
                        for (const std::string& piece : text_pieces(text, 8)) {
                            if (!stream.send({ { "type", "text_delta" }, { "messageId", id }, { "delta", piece } }))
                                return false;
                        }
                        return stream.send({ { "type", "text_final" }, { "messageId", id }, { "content", text } });
                    };
                    // The duration is taken before send() waits, so the pause ahead of the result
                    // event itself is not included.
                    auto send_result = [&](const char* subtype) {
                        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
                        return stream.send({ { "type", "result" }, { "subtype", subtype }, { "content", subtype },
                                             { "cost", 0.0186 }, { "duration", elapsed.count() } });
                    };
                    std::string goal = prompt_excerpt(input.prompt, 60);
                    const AgentScenario& scenario = input.scenario;

                    if (!stream.send({ { "type", "session" }, { "sessionId", run->session_id } })
                        || !stream.send({ { "type", "progress" }, { "key", "thinking" } }))
                        return finish();
                    // The scripted provider failure ends the run without a result event: the error
                    // is followed directly by "done".
                    if (fail_first) {
                        if (stream.send({ { "type", "error" },
                                          { "error", agent_error("PROVIDER_TEMPORARY_UNAVAILABLE", "provider", true, "temporaryUnavailable") },
                                          { "message", "The model provider is temporarily unavailable" } }))
                            stream.send({ { "type", "done" } });
                        return finish();
                    }
                    if (scenario.kind == AgentScenario::Kind::Direct) {
                        if (stream.send({ { "type", "direct_answer" }, { "content", "直接回答：" + goal + "。" } })
                            && send_result("success"))
                            stream.send({ { "type", "done" } });
                        return finish();
                    }
                    std::string intro = input.conversation_turns
                        ? "继续处理（已参考前面的 " + std::to_string(input.conversation_turns) + " 条对话）：" + goal + "。"
                        : "好的，我来处理这个任务：" + goal + "。";
                    if (!send_text(message_base + 1, intro))
                        return finish();
                    if (scenario.kind == AgentScenario::Kind::Ask) {
                        Json questions = Json::array({
                            { { "question", "报告使用哪种语言？" }, { "header", "语言" }, { "multiSelect", false },
                              { "options", Json::array({ { { "label", "中文" }, { "description", "全文使用中文" } },
                                                         { { "label", "English" }, { "description", "Write in English" } } }) } },
                            { { "question", "需要包含哪些部分？" }, { "header", "结构" }, { "multiSelect", true },
                              { "options", Json::array({ { { "label", "摘要" } }, { { "label", "方法" } }, { { "label", "参考文献" } } }) } },
                        });
                        if (stream.send({ { "type", "tool_use" }, { "id", "toolu_" + random_hex(8) }, { "name", "AskUserQuestion" },
                                          { "input", { { "questions", questions } } } })) {
                            // The interface stops the run and continues with the answers.
                            if (stream.run().pause(QUESTION_WAIT, stream.sink()) && send_result("success"))
                                stream.send({ { "type", "done" } });
                        }
                        return finish();
                    }

                    const ServerConfig& config = m_context.config;
                    // A folder that cannot be resolved is kept as an error instead of ending the
                    // run; the script then shows it as a failed tool call. Without a workDir the
                    // data folder is used.
                    auto folder = input.work_dir ? resolve_user_path(*input.work_dir, config.home, ExpandHome::Yes)
                                                 : Result<fs::path>(config.data_dir);
                    // With an unresolved folder this joins the raw request text and the name,
                    // giving the tool events a path to show; write_output() refuses before using
                    // it.
                    auto target_of = [&](const std::string& name) {
                        return folder ? *folder / name : fs::path(input.work_dir.value_or("")) / name;
                    };

                    if (scenario.kind == AgentScenario::Kind::Files || scenario.kind == AgentScenario::Kind::Pages) {
                        bool full = scenario.kind == AgentScenario::Kind::Files;
                        bool any_failed = false;
                        // Answers whether the stream is alive, not whether the tool worked. A
                        // failed tool is noted in `any_failed` and the script carries on, so the
                        // failure surfaces again in the final result.
                        auto tool = [&](const std::string& name, const Json& tool_input, const std::string& failure, const std::string& output) {
                            std::string id = "toolu_" + random_hex(8);
                            any_failed = any_failed || !failure.empty();
                            return stream.send({ { "type", "tool_use" }, { "id", id }, { "name", name }, { "input", tool_input } })
                                && stream.send({ { "type", "tool_result" }, { "toolUseId", id },
                                                 { "output", failure.empty() ? output : "Error: " + failure }, { "isError", !failure.empty() } });
                        };
                        auto write_tool = [&](const std::string& name, const std::string& content) {
                            fs::path target = target_of(name);
                            // The file is written before either event is sent, so it is already on
                            // disk when the client hears of the call.
                            std::string failure = write_output(folder, target, content);
                            return tool("Write", { { "file_path", path_text(target) }, { "content", content } }, failure,
                                        "File created successfully at: " + path_text(target));
                        };
                        // The smaller scenario skips the skill call and the notes; both go on to
                        // the table and the page.
                        bool ok = !full || (tool("Skill", { { "skill", "report-writer" } }, "", "Launching skill: report-writer")
                                            && write_tool("notes.md", sample_markdown()));
                        ok = ok && write_tool("table.csv", sample_csv()) && write_tool("page.html", sample_html());
                        if (ok && full) {
                            // Binary documents come from a script, as an agent builds them;
                            // the sidebar finds them by the paths the output names.
                            const std::pair<const char*, std::string> documents[] = {
                                { "report.docx", make_sample_docx() },
                                { "slides.pptx", make_sample_pptx() },
                                { "data.xlsx", make_sample_xlsx() },
                                { "paper.pdf", make_sample_pdf() },
                            };
                            std::string listing = "Created:";
                            std::string failure;
                            for (const auto& [name, bytes] : documents) {
                                // After the first failure the remaining documents are not written.
                                // The listing still grows, but tool() sends the error text in its
                                // place.
                                if (failure.empty())
                                    failure = write_output(folder, target_of(name), bytes);
                                listing += "\n" + path_text(target_of(name));
                            }
                            ok = tool("Bash", { { "command", "python3 build_documents.py" }, { "description", "生成 Word、PowerPoint、Excel 与 PDF 文件" } },
                                      failure, listing)
                                && write_tool("notes.md", sample_markdown());
                        } else if (ok) {
                            // Writes the table a second time, as the fuller script does with its
                            // notes, so the client sees one path written twice in a run.
                            ok = write_tool("table.csv", sample_csv());
                        }
                        if (!ok)
                            return finish();
                        std::string outro = full ? "已完成，报告保存在 `" + path_text(target_of("report.docx")) + "`，另有幻灯片、表格与笔记。"
                                                 : "已完成，表格与页面已写入任务文件夹。";
                        if (send_text(message_base + 2, outro) && send_result(any_failed ? "error_during_execution" : "success"))
                            stream.send({ { "type", "done" } });
                        return finish();
                    }

                    // The Write tool: a Markdown file inside the working folder.
                    fs::path target = target_of(safe_file_stem(input.task_id) + ".md");
                    // The title allows 60 characters and the quoted task 200, so a first line of
                    // 100 is cut in the heading but appears whole below it.
                    std::string content = "# " + goal + "\n\n> 任务：" + prompt_excerpt(input.prompt, 200)
                        + "\n\n## 要点\n\n- 需求已梳理\n- 文档已生成\n- 结果已检查\n";
                    std::string tool_id = "toolu_" + random_hex(8);
                    if (!stream.send({ { "type", "tool_use" }, { "id", tool_id }, { "name", "Write" },
                                       { "input", { { "file_path", path_text(target) }, { "content", content } } } }))
                        return finish();
                    // Here the write follows the tool_use event, so a run stopped before that
                    // event leaves no file behind.
                    std::string failure = write_output(folder, target, content);
                    bool tool_failed = !failure.empty();
                    if (!stream.send({ { "type", "tool_result" }, { "toolUseId", tool_id },
                                       { "output", tool_failed ? "Error: " + failure : "File created successfully at: " + path_text(target) },
                                       { "isError", tool_failed } }))
                        return finish();
                    // This scenario breaks off after the tool result: the file has been written,
                    // but no closing text, result or "done" follows.
                    if (scenario.kind == AgentScenario::Kind::NoDone)
                        return finish();
                    std::string outro = tool_failed ? "写入文件失败：" + failure : "已完成，结果保存在 `" + path_text(target) + "`。";
                    if (!send_text(message_base + 2, outro))
                        return finish();
                    // The turn limit takes precedence, so that scenario reports error_max_turns
                    // even when the write failed as well.
                    const char* subtype = scenario.kind == AgentScenario::Kind::MaxTurns ? "error_max_turns"
                        : tool_failed                                                   ? "error_during_execution"
                                                                                        : "success";
                    if (send_result(subtype))
                        stream.send({ { "type", "done" } });
                    return finish();
                },
                [this, run](bool) { finish_run(run->session_id); });
        };
    };
    routes.post("/agent", run_handler("agent"));
    routes.post("/agent/execute", run_handler("execute"));

    // The pattern takes exactly one path segment as the session id, since it excludes slashes.
    routes.post(R"(/agent/stop/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        std::string session_id = request.matches[1].str();
        std::shared_ptr<AgentRun> run;
        {
            // The shared pointer is copied under the lock and used after it, so the run stays
            // valid even if its stream finishes and removes the entry in between.
            std::lock_guard lock(m_mutex);
            if (auto it = m_runs.find(session_id); it != m_runs.end())
                run = it->second;
        }
        if (!run)
            return reply_failure(response, 404, "No running agent session: " + session_id);
        // Only signals the run; the reply does not wait for the stream to end. Until the stream
        // removes itself a repeated stop succeeds too, and after that the session answers 404.
        run->stop();
        reply_ok(response, { { "stopped", true } });
    });

    routes.post("/agent/permission", [this](const httplib::Request& request, httplib::Response& response) {
        auto body = json_body(request);
        if (!body)
            return reply_failure(response, 400, body.error().message());
        auto session_id = string_member(*body, "sessionId");
        auto permission_id = string_member(*body, "permissionId");
        auto approved = body->find("approved");
        // `approved` must be a JSON boolean, so the text "true" is refused. The session id is not
        // looked up in the run table, and an answer for a finished session is accepted as well.
        if (!session_id || !permission_id || approved == body->end() || !approved->is_boolean())
            return reply_failure(response, 400, "sessionId, permissionId and approved are required");
        // The scripted agent asks for no permission; the answer goes to the log.
        print_line("[API] Permission " + *permission_id + " of session " + *session_id + ": "
                   + (approved->get<bool>() ? "approved" : "denied"));
        reply_ok(response, { { "recorded", true } });
    });
}

} // namespace lumendesk::api
