#pragma once

#include "common/json_text.h"
#include "common/result.h"

#include <functional>
#include <string>

namespace lumendesk {

// Who is calling: filled in by the bridge from the web view, never by the page.
struct InvokeContext {
    std::string window_label; // "main"
    std::string page_url;     // the web view's current URI when the message arrived
};

// The answer to one call: a JSON value or the plain error text. Called
// exactly once; it may be called from any thread (the bridge moves the answer
// to the main thread before it touches the web view).
using InvokeReply = std::function<void(Result<OrderedJson>)>;

// The facility side of the bridge: every "plugin:<facility>|<command>" key
// goes here, after the bridge has checked the sender's origin.
class FacilityHost {
public:
    virtual ~FacilityHost() = default;
    virtual void invoke(const std::string& key, const Json& args, const InvokeContext& context, InvokeReply reply) = 0;
};

} // namespace lumendesk
