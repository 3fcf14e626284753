#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

struct PolicyDirective {
    std::string_view name;
    std::vector<std::string> sources;
};

// The eight directives of the application's content-security policy, in
// order. 'self' is the page's own origin, lumendesk://localhost.
std::vector<PolicyDirective> content_security_policy_directives();

// "name source source; name source;" — every directive ends with ";".
std::string format_policy(const std::vector<PolicyDirective>& directives);

// The policy text sent with an HTML page: the hashes go at the end of
// script-src. With a hash present the web view ignores 'unsafe-inline' for
// scripts, so only listed inline scripts run; 'unsafe-eval' stays in force.
std::string policy_for_page(const std::vector<std::string>& script_hashes);

} // namespace lumendesk
