/*
 * Turns environment variables into a ServerConfig, starting from the defaults in the struct and
 * replacing only what is set. from_environment checks the values one after another and returns the
 * first error, so a caller gets either a complete configuration or one message. ServerContext then
 * derives the public address from the bound port.
 */
#include "server_config.h"

#include "common/paths.h"

#include <charconv>
#include <cstdlib>

namespace lumendesk::api {

namespace {

// An empty variable counts as unset, so PORT="" leaves the default port.
std::optional<std::string> env_text(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// The whole text must be a number: "80x", " 80" and "+80" are refused, as is a value too large for
// the type. The fallback is returned without a range check.
Result<long long> env_number(const char* name, long long fallback, long long low, long long high)
{
    auto text = env_text(name);
    if (!text)
        return fallback;
    long long value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size() || value < low || value > high)
        return Error(std::string(name) + " must be a whole number from " + std::to_string(low) + " to "
                     + std::to_string(high) + ", got \"" + *text + "\"");
    return value;
}

// Trims spaces, but not tabs, and drops empty items: " a, ,b " gives "a" and "b". The loop ends
// because the last item moves start past the end of the text.
std::vector<std::string> split_list(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = text.substr(start, comma - start);
        while (!item.empty() && item.front() == ' ')
            item.erase(item.begin());
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        if (!item.empty())
            items.push_back(item);
        start = comma + 1;
    }
    return items;
}

} // namespace

Result<ServerConfig> ServerConfig::from_environment()
{
    ServerConfig config;
    auto port = env_number("PORT", DEFAULT_PORT, 0, 65535);
    if (!port)
        return port.error();
    config.port = static_cast<int>(*port);
    // Without NODE_ENV, node_env still reads "development" while the development flag stays false,
    // so code that depends on an explicit choice must test the flag.
    if (auto env = env_text("NODE_ENV")) {
        config.node_env = *env;
        config.development = *env == "development";
    }

    auto home = home_dir();
    if (!home)
        return Error("Cannot determine the home folder (HOME is not set)");
    // Symbolic links are resolved where possible. If that fails, for example because the folder
    // does not exist, the path is only tidied as text. data_dir and state_dir build on the result,
    // so they must come after it.
    std::error_code ec;
    auto canonical_home = fs::canonical(*home, ec);
    config.home = ec ? home->lexically_normal() : canonical_home;
    config.data_dir = data_dir_in(config.home);
    config.state_dir = config.data_dir / "stand-in";

    if (auto journal = env_text("LUMENDESK_API_JOURNAL"))
        config.journal_file = fs::path(*journal);

    // A leap year's length, 31622400 seconds, caps the access lifetime; the refresh lifetime may
    // reach ten times that.
    constexpr long long YEAR = 366LL * 24 * 60 * 60;
    auto access = env_number("LUMENDESK_API_ACCESS_TTL_SECONDS", config.access_ttl.count(), 1, YEAR);
    if (!access)
        return access.error();
    config.access_ttl = std::chrono::seconds(*access);
    auto refresh = env_number("LUMENDESK_API_REFRESH_TTL_SECONDS", config.refresh_ttl.count(), 1, 10 * YEAR);
    if (!refresh)
        return refresh.error();
    config.refresh_ttl = std::chrono::seconds(*refresh);
    auto delay = env_number("LUMENDESK_API_STREAM_DELAY_MS", config.stream_delay.count(), 0, 60000);
    if (!delay)
        return delay.error();
    config.stream_delay = std::chrono::milliseconds(*delay);
    auto preview = env_number("LUMENDESK_API_PREVIEW_DELAY_MS", config.preview_start_delay.count(), 0, 60000);
    if (!preview)
        return preview.error();
    config.preview_start_delay = std::chrono::milliseconds(*preview);
    auto deadline = env_number("LUMENDESK_API_READ_DEADLINE_MS", config.read_deadline.count(), 100, 600000);
    if (!deadline)
        return deadline.error();
    config.read_deadline = std::chrono::milliseconds(*deadline);
    auto per_peer = env_number("LUMENDESK_API_MAX_CONNECTIONS_PER_PEER", static_cast<long long>(config.max_connections_per_peer), 1, 4096);
    if (!per_peer)
        return per_peer.error();
    config.max_connections_per_peer = static_cast<size_t>(*per_peer);
    if (auto origins = env_text("LUMENDESK_API_EXTRA_ORIGINS"))
        config.extra_origins = split_list(*origins);
    return config;
}

// Uses the context's own port, not config.port, which may be 0 to ask for a free one. Until the
// bound port is stored, the address ends in ":0".
std::string ServerContext::base_url() const
{
    return "http://localhost:" + std::to_string(port.load());
}

} // namespace lumendesk::api
