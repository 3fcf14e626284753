#pragma once

#include "common/json_text.h"
#include "server_config.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace lumendesk::api {

class RouteTable;
struct AgentRun;

// The scripted agent behind /agent, /agent/plan and /agent/execute: every
// run answers with a stream of "data: {...}" lines. A plan run proposes a
// three-step plan for the prompt; an execution streams its text in pieces,
// calls the Write tool (which really writes a Markdown file into the
// request's workDir, inside the home folder only), reports the tool result
// and ends with a result (cost, duration) and done. Prompt markers select
// the test scenarios of agent_scenario.h.
class AgentService {
public:
    explicit AgentService(ServerContext& context);
    ~AgentService();

    void add_routes(RouteTable& routes);
    // Ends every running stream (server shutdown).
    void stop_all();

private:
    std::shared_ptr<AgentRun> start_run();
    void finish_run(const std::string& session_id);
    bool first_attempt(const std::string& key);

    ServerContext& m_context;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<AgentRun>> m_runs; // by session id
    std::set<std::string> m_failed_once;                      // retry scenario
    unsigned m_message_counter = 0;
};

} // namespace lumendesk::api
