/*
 * Hooks into an httplib server around its routes. The pre-routing hook refuses foreign hosts and
 * origins and answers OPTIONS itself; other requests go on to the routes. The error handler fills
 * in missing error bodies, and the logger prints the result with the elapsed time. The hooks share
 * one copy of the options, and the journal, when given, must outlive the server.
 */
#include "request_guard.h"

#include "common/text_case.h"
#include "connection_limits.h"
#include "console.h"
#include "http_support.h"
#include "request_journal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <memory>

namespace lumendesk::api {

namespace {

// Set by the pre-routing hook and read by the logger, which httplib runs on the same thread for a
// given request. Each new request on the thread overwrites it.
thread_local std::chrono::steady_clock::time_point t_request_start;

constexpr std::string_view APP_ORIGIN = "lumendesk://localhost";

constexpr std::array<std::string_view, 2> DEVELOPMENT_ORIGINS = {
    "http://localhost:5173",
    "http://127.0.0.1:5173",
};

constexpr std::string_view DEFAULT_ALLOWED_HEADERS
    = "Content-Type, Authorization, X-Lumendesk-Client, X-Lumendesk-Version, x-client-app";

bool is_ipv4_loopback(std::string_view name)
{
    // 127.a.b.c with decimal parts of at most three digits.
    if (!name.starts_with("127."))
        return false;
    int parts = 0;
    size_t digits = 0;
    for (char c : name) {
        if (c == '.') {
            // Refuses an empty part: in "127..0.1" the second dot arrives with no digits counted.
            if (digits == 0 && parts > 0)
                return false;
            ++parts;
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c)) && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

bool valid_port(std::string_view port)
{
    return !port.empty() && port.size() <= 5
        && std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

// Compares the whole name, never a prefix, so "localhost.example.com" fails while "LOCALHOST:8080"
// is reduced to "localhost" and passes. An empty host fails.
bool is_loopback_host(std::string_view host)
{
    std::string name = ascii_lower(host);
    if (name.starts_with("[")) {
        size_t close = name.find(']');
        if (close == std::string::npos)
            return false;
        // What follows the bracket must be nothing or a port: "[::1]:80" leaves ":80" and passes,
        // "[::1]x" fails.
        std::string rest = name.substr(close + 1);
        if (!rest.empty() && !(rest[0] == ':' && valid_port(std::string_view(rest).substr(1))))
            return false;
        return name.substr(1, close - 1) == "::1";
    }
    // Cuts at the first colon, so an unbracketed "::1" leaves ":1" as its port and is refused.
    size_t colon = name.find(':');
    if (colon != std::string::npos) {
        if (!valid_port(std::string_view(name).substr(colon + 1)))
            return false;
        name.resize(colon);
    }
    // Accepts the fully qualified spelling "localhost." by dropping one final dot.
    if (name.ends_with("."))
        name.pop_back();
    return name == "localhost" || is_ipv4_loopback(name);
}

// An exact comparison of the full text, scheme and port included, with no case folding.
bool is_allowed_origin(std::string_view origin, const std::vector<std::string>& extra, bool development)
{
    return origin == APP_ORIGIN
        || (development && std::find(DEVELOPMENT_ORIGINS.begin(), DEVELOPMENT_ORIGINS.end(), origin) != DEVELOPMENT_ORIGINS.end())
        || std::find(extra.begin(), extra.end(), origin) != extra.end();
}

void install_request_guard(httplib::Server& server, GuardOptions given)
{
    // The handlers stay in the server after this call returns, so they share ownership of the
    // options.
    auto options = std::make_shared<GuardOptions>(std::move(given));

    server.set_pre_routing_handler([options](const httplib::Request& request, httplib::Response& response) {
        t_request_start = std::chrono::steady_clock::now();
        if (options->journal)
            options->journal->begin_request();
        // Requests answered here are journaled before the reply goes out, so
        // a reader of the journal sees them in the order they were answered.
        auto handled = [&] {
            ConnectionGuard::request_read();
            if (options->journal)
                options->journal->record(request);
            return httplib::Server::HandlerResponse::Handled;
        };
        // A missing header gives an empty string, which the check refuses.
        std::string host = request.get_header_value("Host");
        if (!is_loopback_host(host)) {
            reply_failure(response, 403, "Host not allowed: " + host);
            return handled();
        }
        // Requests without an Origin pass, as programs other than browsers usually send none.
        bool has_origin = request.has_header("Origin");
        std::string origin = request.get_header_value("Origin");
        if (options->origins == OriginPolicy::Check && has_origin) {
            if (!is_allowed_origin(origin, options->extra_origins, options->development_origins)) {
                reply_failure(response, 403, "Origin not allowed: " + origin);
                return handled();
            }
            // Set before routing, so that the routes' replies carry it too. The header can name
            // just one origin, hence the echo, and Vary keeps a cache from reusing the reply for
            // another origin.
            response.set_header("Access-Control-Allow-Origin", origin);
            response.set_header("Vary", "Origin");
            response.set_header("Access-Control-Expose-Headers", "Content-Disposition");
        }
        if (request.method != "OPTIONS")
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 204;
        response.set_header("Allow", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        if (has_origin && options->origins == OriginPolicy::Check) {
            response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
            std::string asked = request.get_header_value("Access-Control-Request-Headers");
            // Echoes the header names the browser asked for and falls back to the fixed list when
            // it named none.
            response.set_header("Access-Control-Allow-Headers", asked.empty() ? std::string(DEFAULT_ALLOWED_HEADERS) : asked);
            response.set_header("Access-Control-Max-Age", "600");
            if (ascii_lower(request.get_header_value("Access-Control-Request-Private-Network")) == "true")
                response.set_header("Access-Control-Allow-Private-Network", "true");
        }
        return handled();
    });

    server.set_error_handler(httplib::Server::HandlerWithResponse([options](const httplib::Request& request, httplib::Response& response) {
        ConnectionGuard::request_read();
        if (options->journal)
            options->journal->record(request);
        // Keeps a body that a route or the pre-routing hook has set. Streamed replies have an
        // empty `body`, so their content providers are checked as well.
        if (!response.body.empty() || response.is_chunked_content_provider_ || response.content_provider_)
            return httplib::Server::HandlerResponse::Unhandled;
        std::string message = response.status == 404 ? "Not found: " + request.method + " " + request.path
                                                     : "Request failed with HTTP " + std::to_string(response.status);
        reply_failure(response, response.status, message);
        return httplib::Server::HandlerResponse::Handled;
    }));

    server.set_logger([options](const httplib::Request& request, const httplib::Response& response) {
        ConnectionGuard::reply_sent();
        // The first record of a request that succeeded in a route. For one already recorded by an
        // earlier hook this does nothing.
        if (options->journal)
            options->journal->record(request);
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t_request_start);
        print_line(options->tag + " " + request.method + " " + request.path + " " + std::to_string(response.status) + " "
                   + std::to_string(elapsed.count()) + "ms");
    });
}

} // namespace lumendesk::api
