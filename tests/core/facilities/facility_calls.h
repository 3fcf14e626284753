#pragma once

#include "dispatch/invoke.h"
#include "facilities/facility.h"
#include "facilities/grants.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace lumendesk::testing {

inline InvokeContext own_page()
{
    return { "main", "lumendesk://localhost/index.html" };
}

// An answer written as JSON text as the values the page reads from it; text
// that is not one valid JSON value fails the call.
inline Result<OrderedJson> as_values(Result<OrderedJson> result)
{
    if (!result)
        return result;
    std::string_view text = answered_json_text(*result);
    if (text.empty())
        return result;
    OrderedJson values = OrderedJson::parse(text, nullptr, false);
    if (values.is_discarded())
        return Error("the answer is not valid JSON text: " + std::string(text.substr(0, 200)));
    return values;
}

// Invokes a key and waits for the answer (a few seconds at most).
inline Result<OrderedJson> invoke_and_wait(FacilityHost& host, const std::string& key, const Json& args = Json::object(),
                                           const InvokeContext& context = own_page())
{
    auto promise = std::make_shared<std::promise<Result<OrderedJson>>>();
    auto future = promise->get_future();
    host.invoke(key, args, context, [promise](Result<OrderedJson> result) { promise->set_value(as_values(std::move(result))); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return Error("no answer within 10 s");
    return future.get();
}

// The same for one facility called directly, with the scopes a test chooses.
inline Result<OrderedJson> call_and_wait(Facility& facility, const std::string& key, const Json& args,
                                         const ScopeSet* command_scope = nullptr, const ScopeSet* global_scope = nullptr)
{
    auto promise = std::make_shared<std::promise<Result<OrderedJson>>>();
    auto future = promise->get_future();
    FacilityCall call { key, key.substr(key.find('|') + 1), args, command_scope, global_scope, own_page(), nullptr };
    facility.call(std::move(call), Reply([promise](Result<OrderedJson> result) { promise->set_value(as_values(std::move(result))); }, key));
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return Error("no answer within 10 s");
    return future.get();
}

inline std::string error_text(const Result<OrderedJson>& result)
{
    return result ? "(no error: " + result->dump() + ")" : result.error().message();
}

} // namespace lumendesk::testing
