#include "api_server.h"

#include "account_service.h"
#include "agent_service.h"
#include "common/paths.h"
#include "connection_limits.h"
#include "console.h"
#include "debug_service.h"
#include "file_service.h"
#include "health_routes.h"
#include "http_support.h"
#include "hub_catalogue.h"
#include "mcp_service.h"
#include "preview_service.h"
#include "private_files.h"
#include "request_guard.h"
#include "request_journal.h"

#include <httplib.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>

namespace lumendesk::api {

namespace {

constexpr size_t MAX_CONNECTIONS = 512;
constexpr size_t MAX_BODY_BYTES = 64 * 1024 * 1024; // attachments travel as data URLs

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

int run_api_server(ServerConfig config)
{
    ::signal(SIGPIPE, SIG_IGN);
    // Every thread made from here on leaves the stop signals to the watcher.
    sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (auto folder = ensure_private_folder(config.state_dir); !folder) {
        print_problem("[API] " + folder.error().message());
        return 1;
    }
    ServerContext context { config };
    RequestJournal journal(config.journal_file);
    auto accounts = AccountService::open(context);
    if (!accounts) {
        print_problem("[API] Failed to open the account store: " + accounts.error().message());
        return 1;
    }
    AgentService agents(context);
    PreviewService previews(context);
    McpService mcp(context.config);
    DebugService debug(context);

    // Declared before the server: its queue waits for the connections when
    // the server stops, and the guard outlives it.
    ConnectionGuard connections(ConnectionLimits { MAX_CONNECTIONS, config.max_connections_per_peer, config.read_deadline });
    httplib::Server server;
    server.new_task_queue = [&connections] { return connections.new_task_queue(); };
    server.set_payload_max_length(MAX_BODY_BYTES);
    install_request_guard(server, GuardOptions { "[API]", OriginPolicy::Check, config.extra_origins, config.development, &journal });

    RouteTable routes(server, journal);
    add_health_routes(routes);
    agents.add_routes(routes);
    add_file_routes(routes, context.config);
    previews.add_routes(routes);
    mcp.add_routes(routes);
    debug.add_routes(routes);
    (*accounts)->add_routes(routes);
    add_hub_package_routes(routes);

    int port = config.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", config.port) ? config.port : -1);
    if (port <= 0) {
        print_problem("[API] Failed to listen on 127.0.0.1:" + std::to_string(config.port) + ": " + std::strerror(errno));
        return 1;
    }
    context.port = port;

    std::atomic<bool> stopping = false;
    std::atomic<bool> listen_over = false;
    std::thread watcher([&] {
        int received = 0;
        sigwait(&signals, &received);
        stopping = true;
        print_line("[API] Stopping on signal " + std::to_string(received));
        agents.stop_all();
        // The server ignores a stop that comes before its listen loop has
        // begun, and a signal can arrive in that moment (a parent that stops
        // us as soon as it reads the "Listening" line): wait for the loop.
        while (!server.is_running() && !listen_over)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.stop();
    });

    print_line("[API] Lumendesk local API server (stand-in) " LUMENDESK_API_VERSION ", NODE_ENV=" + config.node_env);
    print_line("[API] Data folder: " + path_text(config.data_dir));
    if (config.journal_file)
        print_line("[API] Request journal: " + path_text(*config.journal_file));
    print_line("[API] Listening on http://127.0.0.1:" + std::to_string(port));

    bool clean = server.listen_after_bind();
    listen_over = true;
    if (!stopping) {
        // The server ended on its own: wake the watcher so it can be joined.
        print_problem("[API] The server stopped unexpectedly");
        ::kill(::getpid(), SIGTERM);
    }
    watcher.join();
    agents.stop_all();
    previews.stop_all();
    print_line("[API] Stopped");
    return clean || stopping ? 0 : 1;
}

} // namespace lumendesk::api
