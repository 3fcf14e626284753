/*
 * Builds JSON replies, reads JSON request bodies and registers routes on the httplib server.
 * RouteTable passes each handler through wrap, so the request is journaled first and an exception
 * ends as a printed problem and a 500 reply. Inside a handler, json_body gives an object or an
 * error, and the reply functions set status and content together.
 */
#include "http_support.h"

#include "connection_limits.h"
#include "console.h"
#include "request_journal.h"

namespace lumendesk::api {

void reply_json(httplib::Response& response, int status, const Json& body)
{
    response.status = status;
    response.set_content(json_compact(body), "application/json; charset=utf-8");
}

void reply_ok(httplib::Response& response, Json members)
{
    // Members that are not an object are dropped. "success" is set last, so a member of that name
    // cannot override it.
    Json body = members.is_object() ? std::move(members) : Json::object();
    body["success"] = true;
    reply_json(response, 200, body);
}

void reply_failure(httplib::Response& response, int status, std::string_view message)
{
    reply_json(response, status, Json { { "success", false }, { "error", std::string(message) } });
}

Result<Json> json_body(const httplib::Request& request)
{
    if (request.body.empty())
        return Json::object();
    // With exceptions switched off, a syntax error comes back as a discarded value, which must be
    // tested before the type checks.
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded())
        return Error("Invalid JSON body");
    if (body.is_null())
        return Json::object();
    if (!body.is_object())
        return Error("JSON body must be an object");
    return body;
}

// A member of another type counts as absent: {"a": 5} gives none for "a", the same as {}.
std::optional<std::string> string_member(const Json& object, std::string_view name)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool bool_member(const Json& object, std::string_view name, bool fallback)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(name);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

RouteTable::RouteTable(httplib::Server& server, RequestJournal& journal) : m_server(server), m_journal(journal) {}

httplib::Server::Handler RouteTable::wrap(RouteHandler handler)
{
    // The lambda keeps a pointer to this RouteTable, so the table must outlive the serving of
    // requests.
    return [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        ConnectionGuard::request_read();
        m_journal.record(request);
        try {
            handler(request, response);
        } catch (const std::exception& failure) {
            print_problem("[API] Error while handling " + request.method + " " + request.path + ": " + failure.what());
            reply_failure(response, 500, std::string("Internal error: ") + failure.what());
        } catch (...) {
            print_problem("[API] Error while handling " + request.method + " " + request.path);
            reply_failure(response, 500, "Internal error");
        }
    };
}

void RouteTable::get(const std::string& pattern, RouteHandler handler) { m_server.Get(pattern, wrap(std::move(handler))); }

void RouteTable::post(const std::string& pattern, RouteHandler handler) { m_server.Post(pattern, wrap(std::move(handler))); }

void RouteTable::any(const std::string& pattern, RouteHandler handler)
{
    // Registered by copy five times; moving it into the first call would leave the others an empty
    // handler.
    auto wrapped = wrap(std::move(handler));
    m_server.Get(pattern, wrapped);
    m_server.Post(pattern, wrapped);
    m_server.Put(pattern, wrapped);
    m_server.Patch(pattern, wrapped);
    m_server.Delete(pattern, wrapped);
}

} // namespace lumendesk::api
