/*
 * Builds the fixed table of commands the page may invoke and decides, call by call, whether one
 * passes. `standard` expands the static lists into keys with one grant each for the main window,
 * then attaches scope ids, then stores the scope sets those ids and the facility names lead to.
 * `check` takes a key with the caller's page and window and hands back the scopes that go with the
 * grant, or a refusal. The scopes are only looked up here; holding a call's arguments against them
 * is left to whoever receives the match.
 */
#include "facilities/grants.h"

#include "facilities/scope_hosts.h"

#include <algorithm>
#include <initializer_list>

namespace lumendesk {

namespace {

struct FacilityCommands {
    const char* facility;
    // The backing array lives as long as this list only because the table below is initialised in
    // place; a list assigned later from a braced temporary would dangle.
    std::initializer_list<const char*> commands;
};

// Every command key the page may invoke, by facility. The app facility's
// `layer_version` is the query of the desktop layer's own version.
const FacilityCommands GRANTED_COMMANDS[] = {
    { "app", { "bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "layer_version" } },
    { "dialog", { "ask", "confirm", "message", "open", "save" } },
    { "event", { "emit", "emit_to", "listen", "unlisten" } },
    { "fs", { "copy_file", "copy_picked_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
                "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
                "seek", "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file",
                "scope-app-index", "scope-app-recursive" } },
    { "http", { "fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send" } },
    { "image", { "from_bytes", "from_path", "new", "rgba", "size" } },
    { "menu", { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text" } },
    { "opener", { "open_url", "reveal_item_in_dir" } },
    { "path", { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory" } },
    { "resources", { "close" } },
    { "shell", { "execute", "kill", "spawn" } },
    { "sql", { "close", "execute", "load", "select" } },
    { "tray", { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                  "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible" } },
    { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
    { "window", { "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                    "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                    "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                    "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                    "primary_monitor", "scale_factor", "theme", "title" } },
};

// `key` is the full form, such as "plugin:http|fetch", unlike the bare names in the list above.
struct ScopedCommand {
    const char* key;
    std::uint64_t scope_id;
};

// Each key must also appear in GRANTED_COMMANDS, and each id must be given a scope set in
// `standard`. A command left out here carries no scope id.
const ScopedCommand SCOPED_COMMANDS[] = {
    { "plugin:http|fetch", 1 },
    { "plugin:http|fetch_cancel", 2 },
    { "plugin:http|fetch_send", 3 },
    { "plugin:http|fetch_read_body", 4 },
    { "plugin:http|fetch_cancel_body", 5 },
    { "plugin:shell|execute", 6 },
};

Json url_entry(const std::string& url)
{
    return Json { { "url", url } };
}

Json path_entry(const char* path)
{
    return Json { { "path", path } };
}

ScopeSet http_scope(const ScopeHosts& hosts)
{
    ScopeSet scope;
    scope.allow = {
        url_entry("https://" + hosts.release_host + "/lumendesk/desktop-release/*"),
        url_entry("https://" + hosts.website_host + "/*"),
        url_entry("https://" + hosts.account_host + "/*"),
        url_entry("https://*." + hosts.account_domain + "/*"),
    };
    return scope;
}

// Entries come in two shapes, objects with a "path" member and bare strings, so code reading this
// list must accept both. Names such as $HOME are stored unexpanded.
ScopeSet fs_scope()
{
    ScopeSet scope;
    for (int i = 0; i < 3; ++i) {
        scope.allow.push_back(path_entry("$HOME"));
        scope.allow.push_back(path_entry("$HOME/**"));
    }
    for (int i = 0; i < 2; ++i) {
        scope.allow.push_back(path_entry("$TEMP"));
        scope.allow.push_back(path_entry("$TEMP/**"));
    }
    for (const char* text : { "$HOME/.lumendesk", "$HOME/.lumendesk/**", "$HOME/.claude", "$HOME/.claude/**",
                              "$DOWNLOAD", "$DOWNLOAD/**", "$DESKTOP", "$DESKTOP/**", "$DOCUMENT", "$DOCUMENT/**" })
        scope.allow.push_back(Json(text));
    return scope;
}

ScopeSet opener_scope()
{
    ScopeSet scope;
    for (const char* url : { "mailto:*", "tel:*", "http://*", "https://*" })
        scope.allow.push_back(url_entry(url));
    return scope;
}

ScopeSet shell_execute_scope()
{
    ScopeSet scope;
    scope.allow = {
        Json { { "name", "lumendesk-api" }, { "sidecar", true } },
        Json { { "name", "claude-code" }, { "sidecar", true } },
    };
    return scope;
}

} // namespace

// The values are positional and all textual, so swapping two would still compile and quietly put a
// host in the wrong pattern.
ScopeHosts ScopeHosts::build_settings()
{
    return { build_settings::RELEASE_HOST, build_settings::WEBSITE_HOST, build_settings::ACCOUNT_HOST,
             build_settings::ACCOUNT_DOMAIN };
}

GrantTable GrantTable::standard(const ScopeHosts& hosts)
{
    GrantTable table;
    for (const auto& group : GRANTED_COMMANDS) {
        for (const char* command : group.commands) {
            // For example, facility "fs" and command "read_dir" give "plugin:fs|read_dir"; `check`
            // later cuts the facility back out of this form.
            std::string key = std::string("plugin:") + group.facility + "|" + command;
            table.m_grants[key].push_back(CommandGrant { { std::string(MAIN_WINDOW_LABEL) }, {}, std::nullopt });
        }
    }
    // This must follow the loop above: for a key not yet granted, operator[] would create an empty
    // list, and front() on that is undefined.
    for (const auto& scoped : SCOPED_COMMANDS)
        table.m_grants[scoped.key].front().scope_id = scoped.scope_id;

    // Ids 1 to 5 are the http commands; each gets its own copy of the same scope.
    for (std::uint64_t id = 1; id <= 5; ++id)
        table.m_command_scopes[id] = http_scope(hosts);
    table.m_command_scopes[6] = shell_execute_scope();
    // Global scopes are keyed by the bare facility name, without "plugin:", and apply to every
    // command of that facility.
    table.m_global_scopes["fs"] = fs_scope();
    table.m_global_scopes["opener"] = opener_scope();
    return table;
}

// Tells only that the key is listed; page and window are left to `check`.
bool GrantTable::contains(std::string_view key) const
{
    return m_grants.find(key) != m_grants.end();
}

// The pointer leads into the table and must not outlive it; an unknown id gives null.
const ScopeSet* GrantTable::command_scope(std::uint64_t id) const
{
    auto found = m_command_scopes.find(id);
    return found == m_command_scopes.end() ? nullptr : &found->second;
}

const ScopeSet* GrantTable::global_scope(std::string_view facility) const
{
    auto found = m_global_scopes.find(facility);
    return found == m_global_scopes.end() ? nullptr : &found->second;
}

// An unknown command, a foreign page and a wrong window all get this same text, so the caller
// cannot tell which test failed.
Error GrantTable::refusal(std::string_view key)
{
    return Error("Command " + std::string(key) + " not allowed by ACL");
}

Result<GrantMatch> GrantTable::check(std::string_view key, const InvokeContext& context) const
{
    auto found = m_grants.find(key);
    if (found == m_grants.end() || !is_own_page(context.page_url))
        return refusal(key);
    for (const auto& grant : found->second) {
        // A grant with an empty window list matches no window, since any_of over nothing is false.
        bool window_matches = std::any_of(grant.windows.begin(), grant.windows.end(),
            [&](const std::string& pattern) { return wildcard_matches(pattern, context.window_label); });
        if (!window_matches)
            continue;
        GrantMatch match;
        if (grant.scope_id)
            match.command_scope = command_scope(*grant.scope_id);
        // "plugin:fs|read_dir" is cut at the bar to "plugin:fs", then loses its first 7
        // characters, leaving "fs". The min keeps remove_prefix within a shorter key, where
        // running past the end would be undefined.
        std::string_view facility = key.substr(0, key.find('|'));
        facility.remove_prefix(std::min(facility.size(), std::string_view("plugin:").size()));
        match.global_scope = global_scope(facility);
        // The first grant whose window matches decides; later ones are not merged in.
        return match;
    }
    return refusal(key);
}

} // namespace lumendesk
