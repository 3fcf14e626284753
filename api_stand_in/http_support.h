#pragma once

#include "common/json_text.h"
#include "common/result.h"

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumendesk::api {

class RequestJournal;

void reply_json(httplib::Response& response, int status, const Json& body);
// {success: true} merged with the given members.
void reply_ok(httplib::Response& response, Json members = Json::object());
// {success: false, error: message} with the status.
void reply_failure(httplib::Response& response, int status, std::string_view message);

// The request body as a JSON object; an empty body or null is an empty object.
// Anything else is the error "Invalid JSON body" or "JSON body must be an object".
Result<Json> json_body(const httplib::Request& request);

// A member that is a string, or none.
std::optional<std::string> string_member(const Json& object, std::string_view name);
// A member that is a boolean, or the fallback.
bool bool_member(const Json& object, std::string_view name, bool fallback);

using RouteHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Registers routes so that every request is journaled before its handler
// runs and nothing thrown by a handler escapes: it becomes a 500 reply.
class RouteTable {
public:
    RouteTable(httplib::Server& server, RequestJournal& journal);

    void get(const std::string& pattern, RouteHandler handler);
    void post(const std::string& pattern, RouteHandler handler);
    // GET, POST, PUT, PATCH and DELETE.
    void any(const std::string& pattern, RouteHandler handler);

private:
    httplib::Server::Handler wrap(RouteHandler handler);

    httplib::Server& m_server;
    RequestJournal& m_journal;
};

} // namespace lumendesk::api
