#include "stand_in_fixture.h"

#include <algorithm>
#include <atomic>

namespace lumendesk::api::testing {

namespace {

class AgentStreamTest : public StandInTest {};

// An absent type yields types.size(), which lies past every real index, so EXPECT_LT(index_of(a),
// index_of(b)) fails when a never arrived. In {"session", "done"}, "done" gives 1 and "result"
// gives 2.
size_t index_of(const std::vector<std::string>& types, const std::string& type)
{
    return static_cast<size_t>(std::find(types.begin(), types.end(), type) - types.begin());
}

} // namespace

TEST_F(AgentStreamTest, PlanThenExecutionStreamsProgressivelyAndWritesTheMarkdownFile)
{
    auto http = client();
    auto plan = post_stream(http, "/agent/plan", { { "prompt", "整理光合作用的研究进展" }, { "appName", "Lumendesk" } });
    ASSERT_EQ(plan.status, 200);
    EXPECT_EQ(plan.types(), (std::vector<std::string> { "session", "progress", "plan", "done" }));
    Json plan_event = *plan.first("plan");
    ASSERT_TRUE(plan_event["plan"]["id"].is_string());
    ASSERT_EQ(plan_event["plan"]["steps"].size(), 3u);
    EXPECT_EQ(plan_event["plan"]["steps"][0]["status"], "pending");

    fs::path work_dir = data() / "sessions" / "session-1";
    // Execution refers to the plan by the id the server issued. The request offers gzip and br, so
    // the missing Content-Encoding checked below is the server's own choice and not a lack of
    // client support.
    auto run = post_stream(http, "/agent/execute",
                           { { "planId", plan_event["plan"]["id"] }, { "prompt", "整理光合作用的研究进展" },
                             { "workDir", work_dir.string() }, { "taskId", "1765000000000" } },
                           { { "Accept-Encoding", "gzip, br" } });
    ASSERT_EQ(run.status, 200);
    // Streamed as it happens: never compressed, many chunks spread over time.
    EXPECT_EQ(run.headers.count("Content-Encoding"), 0u);
    ASSERT_GT(run.chunks.size(), 5u);
    // The first member of a chunk is its arrival time. A body that was buffered and sent in one go
    // would show almost no spread here.
    EXPECT_GE(run.chunks.back().first - run.chunks.front().first, std::chrono::milliseconds(200));

    auto types = run.types();
    // Must stop the test, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "session");
    EXPECT_EQ(types.back(), "done");
    EXPECT_LT(index_of(types, "text_delta"), index_of(types, "text_final"));
    EXPECT_LT(index_of(types, "tool_use"), index_of(types, "tool_result"));
    EXPECT_LT(index_of(types, "tool_result"), index_of(types, "result"));

    Json tool_use = *run.first("tool_use");
    EXPECT_EQ(tool_use["name"], "Write");
    fs::path written = tool_use["input"]["file_path"].get<std::string>();
    EXPECT_EQ(written.parent_path(), work_dir);
    EXPECT_EQ(written.extension(), ".md");
    // Compares the file on disk with the content announced in the event, which shows that the
    // write really happened and was not merely reported.
    EXPECT_EQ(read_text(written), tool_use["input"]["content"].get<std::string>());

    Json tool_result = *run.first("tool_result");
    // The id ties a result to the call that caused it.
    EXPECT_EQ(tool_result["toolUseId"], tool_use["id"]);
    EXPECT_EQ(tool_result["isError"], false);
    Json result = *run.first("result");
    EXPECT_EQ(result["subtype"], "success");
    EXPECT_TRUE(result["cost"].is_number());
    EXPECT_TRUE(result["duration"].is_number());
}

// The refusal comes inside the stream: the HTTP status stays 200, the tool_result carries the
// error, and the run then ends with an error result.
TEST_F(AgentStreamTest, WriteOutsideTheHomeFolderIsRefused)
{
    TempFolder elsewhere;
    auto http = client();
    // The second spelling starts with the home folder and leaves it through "..", so a plain
    // prefix comparison of the strings would let it pass.
    for (std::string work_dir : { elsewhere.path().string(), (home() / ".." / elsewhere.path().filename()).string() }) {
        auto run = post_stream(http, "/agent", { { "prompt", "写一份笔记" }, { "workDir", work_dir }, { "taskId", "7" } });
        ASSERT_EQ(run.status, 200);
        Json tool_result = *run.first("tool_result");
        EXPECT_EQ(tool_result["isError"], true) << work_dir;
        EXPECT_NE(tool_result["output"].get<std::string>().find("outside the home folder"), std::string::npos);
        EXPECT_EQ((*run.first("result"))["subtype"], "error_during_execution");
        // The refusal has to come before anything is created, so not even an empty file may be
        // left behind.
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
}

TEST_F(AgentStreamTest, ScenarioMarkersShapeTheStream)
{
    struct Case {
        std::string path;
        std::string prompt;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::string last;
        std::string subtype; // of the result, when one is expected
    };
    // The no-done rows describe streams that break off: "done" must be absent and the last event
    // is whatever came before the break, tool_result for a run and plan for a plan.
    const Case cases[] = {
        { "/agent/plan", "什么是光合作用？[scenario:direct]", { "direct_answer" }, { "plan" }, "done", "" },
        { "/agent", "你好 [scenario:direct]", { "direct_answer", "result" }, { "tool_use" }, "done", "success" },
        { "/agent", "长任务 [scenario:max-turns]", { "tool_use", "result" }, {}, "done", "error_max_turns" },
        { "/agent", "中断 [scenario:no-done]", { "tool_result" }, { "result", "done" }, "tool_result", "" },
        { "/agent/plan", "计划 [scenario:no-done]", { "plan" }, { "done" }, "plan", "" },
    };
    auto http = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.prompt);
        auto reply = post_stream(http, c.path, { { "prompt", c.prompt }, { "workDir", (data() / "sessions" / "s").string() } });
        ASSERT_EQ(reply.status, 200);
        auto types = reply.types();
        for (const auto& type : c.present)
            EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
        for (const auto& type : c.absent)
            EXPECT_EQ(std::find(types.begin(), types.end(), type), types.end()) << type;
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types.back(), c.last);
        // Rows with an empty subtype skip this check, because their streams need not hold a result
        // event to dereference.
        if (!c.subtype.empty()) {
            EXPECT_EQ((*reply.first("result"))["subtype"], c.subtype);
        }
    }
}

TEST_F(AgentStreamTest, RetryScenarioFailsOnceWithARetryableErrorThenSucceeds)
{
    auto http = client();
    // The same body is sent twice, so the different outcomes come from what the server remembers
    // between the two requests.
    Json body = { { "prompt", "检索文献 [scenario:retry]" }, { "taskId", "42" }, { "workDir", (data() / "sessions" / "r").string() } };
    auto first = post_stream(http, "/agent/execute", body);
    Json error = *first.first("error");
    EXPECT_EQ(error["error"]["retryable"], true);
    EXPECT_TRUE(error["error"]["code"].is_string() && error["error"]["category"].is_string()
                && error["error"]["userMessageKey"].is_string());
    // A failed attempt ends without a result event, so a client has to look at the error event to
    // learn how the run went.
    EXPECT_FALSE(first.first("result"));

    auto second = post_stream(http, "/agent/execute", body);
    EXPECT_FALSE(second.first("error"));
    EXPECT_EQ((*second.first("result"))["subtype"], "success");
}

TEST_F(AgentStreamTest, HttpScenarioAnswersWithThatStatusAndAJsonError)
{
    auto http = client();
    // Here the failure is an ordinary JSON reply with its own status and not an event stream,
    // hence post_json in place of post_stream.
    for (std::string path : { "/agent/plan", "/agent", "/agent/execute" }) {
        auto [status, body] = post_json(http, path, { { "prompt", "失败 [scenario:http-503]" } });
        EXPECT_EQ(status, 503) << path;
        EXPECT_EQ(body["success"], false);
        EXPECT_TRUE(body["message"].is_string());
    }
    // A prompt of nothing but spaces counts as missing.
    auto [status, body] = post_json(http, "/agent/plan", { { "prompt", "  " } });
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body["error"], "prompt is required");
}

TEST_F(AgentStreamTest, SplitScenarioCutsChunksInsideAUtf8Sequence)
{
    auto http = client();
    auto run = post_stream(http, "/agent", { { "prompt", "中文输出 [scenario:split-utf8]" }, { "workDir", (data() / "u").string() } });
    ASSERT_EQ(run.status, 200);
    // Walks back over at most three bytes to find the lead byte of the last character. "中" is E4
    // B8 AD: a chunk ending in E4 B8 reaches E4 at back = 2 while 3 bytes are needed, so it was
    // cut; with AD present, back = 3 and it is whole.
    auto ends_inside_sequence = [](const std::string& chunk) {
        // A lead byte, or a lead byte and too few continuation bytes, at the end.
        for (size_t back = 1; back <= 3 && back <= chunk.size(); ++back) {
            // Plain char may be signed, and a negative value would never compare as 0xC0 or more.
            auto byte = static_cast<unsigned char>(chunk[chunk.size() - back]);
            if (byte >= 0xC0) {
                size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
                return back < needed;
            }
            // Neither a lead nor a continuation byte, so it is ASCII and the chunk ends on a whole
            // character.
            if ((byte & 0xC0) != 0x80)
                return false;
        }
        // Three continuation bytes in a row can only end a complete four-byte character in valid
        // UTF-8. Empty chunks also end up here.
        return false;
    };
    EXPECT_TRUE(std::any_of(run.chunks.begin(), run.chunks.end(), [&](auto& chunk) { return ends_inside_sequence(chunk.second); }));
    // Joined, the body is whole: every line parses and the text is intact.
    Json final_text = *run.first("text_final");
    EXPECT_NE(final_text["content"].get<std::string>().find("中文输出"), std::string::npos);
    EXPECT_EQ(run.types().back(), "done");
}

// The run asks a question and then waits, so post_stream returns only once something stops the
// run. The chunk callback therefore picks up the session id and starts the stop request while the
// stream is still open.
TEST_F(AgentStreamTest, QuestionScenarioWaitsUntilTheRunIsStopped)
{
    auto http = client();
    std::string session_id;
    std::atomic<bool> asked = false;
    std::thread stopper;
    auto started = std::chrono::steady_clock::now();
    auto run = post_stream(http, "/agent", { { "prompt", "写报告 [scenario:ask]" } }, {}, [&](const std::string& chunk) {
        if (session_id.empty() && chunk.find("\"sessionId\"") != std::string::npos) {
            // Cutting from the first "{" to the last "}" drops any framing around the JSON.
            Json event = Json::parse(chunk.substr(chunk.find('{'), chunk.rfind('}') - chunk.find('{') + 1), nullptr, false);
            session_id = event.value("sessionId", "");
        }
        // Lets the thread start only once; assigning to a std::thread that is still joinable would
        // terminate the process.
        if (!asked && chunk.find("AskUserQuestion") != std::string::npos) {
            asked = true;
            // The stop needs its own thread and its own client because http is still busy with the
            // stream. The id is captured by value, so the thread does not share session_id with
            // the callback.
            stopper = std::thread([&, id = session_id] {
                auto other = server().client();
                auto [status, body] = post_json(other, "/agent/stop/" + id, Json::object());
                EXPECT_EQ(status, 200);
                EXPECT_EQ(body["success"], true);
            });
        }
        return true;
    });
    // Joined before the first ASSERT, which returns from the test on failure and would destroy a
    // joinable thread. If the question never came, there is no thread to join.
    if (stopper.joinable())
        stopper.join();
    ASSERT_TRUE(asked);
    Json question = *run.first("tool_use");
    EXPECT_EQ(question["name"], "AskUserQuestion");
    ASSERT_TRUE(question["input"]["questions"].is_array());
    EXPECT_TRUE(question["input"]["questions"][0]["options"].is_array());
    EXPECT_FALSE(run.first("result"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // The first stop ended the run, so the same id is now unknown to the list of running sessions.
    auto [status, body] = post_json(http, "/agent/stop/" + session_id, Json::object());
    EXPECT_EQ(status, 404) << "a finished run is no longer running";
}

TEST_F(AgentStreamTest, PermissionAnswersAreRecorded)
{
    auto http = client();
    auto [status, body] = post_json(http, "/agent/permission", { { "sessionId", "sess_1" }, { "permissionId", "perm_1" }, { "approved", true } });
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body["success"], true);
    // The server's log line is the evidence that the answer reached it with the right ids and
    // verdict.
    EXPECT_TRUE(server().wait_for_line("Permission perm_1 of session sess_1: approved"));
    // This body has no permissionId and gives approved as a string instead of a boolean.
    auto [bad_status, bad_body] = post_json(http, "/agent/permission", { { "sessionId", "sess_1" }, { "approved", "yes" } });
    EXPECT_EQ(bad_status, 400);
}

} // namespace lumendesk::api::testing
