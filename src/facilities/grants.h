#pragma once

#include "dispatch/invoke.h"
#include "facilities/scope.h"
#include "manifest/manifest.h"
#include "web_origin/own_origin.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {


// The hosts of the four address entries of the HTTP scope.
struct ScopeHosts {
    std::string release_host;   // object storage of the desktop release packages
    std::string website_host;   // the maker's web site
    std::string account_host;   // the remote account service
    std::string account_domain; // whose subdomains also serve the account service

    static ScopeHosts build_settings();
};

// One permission that admits a command key.
struct CommandGrant {
    std::vector<std::string> windows;  // window-label patterns
    std::vector<std::string> webviews; // web-view patterns (none here)
    std::optional<std::uint64_t> scope_id;
};

// What an admitted call runs with.
struct GrantMatch {
    const ScopeSet* command_scope = nullptr;
    const ScopeSet* global_scope = nullptr;
};

// The facility commands the page may invoke, from which window, and the
// scopes they run with. Only the application's own pages are admitted.
class GrantTable {
public:
    static GrantTable standard(const ScopeHosts& hosts = ScopeHosts::build_settings());

    size_t size() const { return m_grants.size(); }
    bool contains(std::string_view key) const;
    const ScopeSet* command_scope(std::uint64_t id) const;
    const ScopeSet* global_scope(std::string_view facility) const;

    // Admits the call or answers "Command {key} not allowed by ACL".
    Result<GrantMatch> check(std::string_view key, const InvokeContext& context) const;

    static Error refusal(std::string_view key);

private:
    std::map<std::string, std::vector<CommandGrant>, std::less<>> m_grants;
    std::map<std::uint64_t, ScopeSet> m_command_scopes;
    std::map<std::string, ScopeSet, std::less<>> m_global_scopes;
};

} // namespace lumendesk
