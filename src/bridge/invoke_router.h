#pragma once

#include "dispatch/invoke.h"

#include <string_view>

namespace lumendesk {

class CommandDispatcher;

// Where a message from the page goes: refused unless the web view shows one
// of our own pages, "plugin:" keys to the facility host, every other name to
// the command dispatch; an unknown name is rejected with "Command {} not found".
class InvokeRouter {
public:
    InvokeRouter(const CommandDispatcher& commands, FacilityHost& facilities);

    void set_facility_host(FacilityHost& facilities) { m_facilities = &facilities; }

    // `message_text` is the page script's message; `context.page_url` the web
    // view's URI when it arrived. `reply` is called exactly once.
    void handle(std::string_view message_text, const InvokeContext& context, InvokeReply reply) const;

private:
    const CommandDispatcher& m_commands;
    FacilityHost* m_facilities;
};

inline constexpr std::string_view FACILITY_KEY_PREFIX = "plugin:";
inline constexpr const char* FOREIGN_PAGE_TEXT = "Commands are only available to the application's own pages";

// Until the facilities are built in: every facility key is answered with a
// clear error.
class UnavailableFacilityHost final : public FacilityHost {
public:
    void invoke(const std::string& key, Json args, const InvokeContext& context, InvokeReply reply) override;
};

} // namespace lumendesk
