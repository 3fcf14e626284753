#pragma once

#include "common/json_text.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumendesk::api {

class RouteTable;

// The small skill hub of the offline account service: each entry's
// package_url points at /hub-packages/<skill_code>.zip of this server.
Json hub_skills(const std::string& base_url);

// The ZIP package of a hub skill ("<code>/SKILL.md"), or none for an unknown code.
std::optional<std::string> hub_package(std::string_view skill_code);

// GET /hub-packages/<skill_code>.zip
void add_hub_package_routes(RouteTable& routes);

} // namespace lumendesk::api
