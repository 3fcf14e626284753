/*
 * Turns the [scenario:...] markers found in a prompt into an AgentScenario by one scan from left
 * to right; a prompt without a known marker keeps the default, Normal.
 */
#include "agent_scenario.h"

#include <charconv>
#include <string>

namespace lumendesk::api {

AgentScenario AgentScenario::from_prompt(std::string_view prompt)
{
    AgentScenario scenario;
    constexpr std::string_view OPEN = "[scenario:";
    size_t at = 0;
    // Flags add up, but kind holds one value, so the last marker that sets it wins. Unknown names
    // are skipped, and an unclosed marker ends the scan.
    while ((at = prompt.find(OPEN, at)) != std::string_view::npos) {
        size_t start = at + OPEN.size();
        size_t close = prompt.find(']', start);
        if (close == std::string_view::npos)
            break;
        std::string_view name = prompt.substr(start, close - start);
        at = close + 1;
        if (name == "direct")
            scenario.kind = Kind::Direct;
        else if (name == "ask")
            scenario.kind = Kind::Ask;
        else if (name == "retry")
            scenario.kind = Kind::Retry;
        else if (name == "max-turns")
            scenario.kind = Kind::MaxTurns;
        else if (name == "no-done")
            scenario.kind = Kind::NoDone;
        else if (name == "files")
            scenario.kind = Kind::Files;
        else if (name == "pages")
            scenario.kind = Kind::Pages;
        else if (name == "slow")
            scenario.slow = true;
        else if (name == "split-utf8")
            scenario.split_utf8 = true;
        else if (name.starts_with("http-")) {
            std::string_view digits = name.substr(5);
            int status = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
            // Requires the number to fill the whole rest: "http-503" sets 503, while "http-503x"
            // and "http-200" are ignored.
            if (ec == std::errc() && end == digits.data() + digits.size() && status >= 400 && status <= 599)
                scenario.http_status = status;
        }
    }
    return scenario;
}

} // namespace lumendesk::api
