#pragma once

#include "common/json_text.h"
#include "server_config.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lumendesk::api {

class RouteTable;
struct Preview;

// /preview/*: live previews of a task's folder. Each preview goes from
// "starting" to "running" once its own small web server on a free loopback
// port serves the folder (its own origin, so a previewed page cannot read
// this server's replies), and to "stopped" when stopped.
class PreviewService {
public:
    explicit PreviewService(const ServerContext& context);
    ~PreviewService();

    void add_routes(RouteTable& routes);
    void stop_all();

private:
    Json status_of(const std::string& task_id);
    void stop(const std::string& task_id);

    const ServerContext& m_context;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Preview>> m_previews; // by task id
};

} // namespace lumendesk::api
