#pragma once

#include "http_client/http_get.h"
#include "http_client/loopback_http_server.h"

#include <chrono>
#include <string>

namespace lumendesk::testing {

// Bounds small enough for the stall and size cases to end quickly.
inline HttpGetLimits quick_download_limits()
{
    HttpGetLimits limits;
    limits.connect_timeout = std::chrono::seconds(5);
    limits.stall_time = std::chrono::seconds(1);
    limits.max_body_bytes = 256 * 1024;
    limits.total_time = std::chrono::seconds(3);
    limits.rate_grace = std::chrono::seconds(1);
    limits.min_average_bytes_per_second = 1024;
    return limits;
}

// The answers a download has to cope with, on a loopback server:
//   /status/N  status N with a small body
//   /hop/N     N redirects in a row, the last one to `hop_target`
//   /to?u=URL  one redirect to URL (any scheme)
//   /stall     the head and two bytes, then nothing until the server stops
//   /big       1 MiB
//   /trickle   the head, then two bytes every 100 ms: never a stall, never done
inline void add_download_routes(LoopbackHttpServer& server, const std::string& hop_target)
{
    auto& routes = server.routes();
    routes.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.status = std::stoi(request.matches[1]);
        response.set_content("<Error>AccessDenied</Error>", "application/xml");
    });
    routes.Get(R"(/hop/(\d+))", [hop_target](const httplib::Request& request, httplib::Response& response) {
        int left = std::stoi(request.matches[1]);
        response.set_redirect(left <= 1 ? hop_target : "/hop/" + std::to_string(left - 1), 302);
    });
    routes.Get("/to", [](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect(request.get_param_value("u"), 302);
    });
    routes.Get("/stall", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/zip", [&server](size_t offset, httplib::DataSink& sink) {
            if (offset == 0)
                return sink.write("PK", 2);
            server.wait_until_stopped(std::chrono::seconds(20));
            return false;
        });
    });
    routes.Get("/trickle", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/zip", [&server](size_t, httplib::DataSink& sink) {
            server.wait_until_stopped(std::chrono::milliseconds(100));
            return sink.write("PK", 2);
        });
    });
    routes.Get("/big", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(size_t(1) << 20, 'b'), "application/zip");
    });
}

} // namespace lumendesk::testing
