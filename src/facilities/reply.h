#pragma once

#include "dispatch/invoke.h"

#include <memory>
#include <string>

namespace lumendesk {

// An InvokeReply that can be copied into several callbacks and still answers
// the page exactly once: the first answer wins, later ones are dropped, and a
// call that every holder forgot to answer is rejected when the last copy goes
// away (so a lost callback can never leave a page promise pending forever).
class Reply {
public:
    explicit Reply(InvokeReply reply, std::string key = {});

    void operator()(Result<OrderedJson> result) const;
    void ok(OrderedJson value) const { (*this)(std::move(value)); }
    void fail(std::string message) const { (*this)(Error(std::move(message))); }

    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace lumendesk
