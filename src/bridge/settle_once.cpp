/*
 * One atomic flag, shared by the copies of the returned function, decides who calls the wrapped
 * reply: an answer or the state's destructor.
 */
#include "bridge/settle_once.h"

#include <atomic>
#include <memory>

namespace lumendesk {

namespace {

class OnceState {
public:
    explicit OnceState(InvokeReply reply) : m_reply(std::move(reply)) {}
    OnceState(const OnceState&) = delete;
    OnceState& operator=(const OnceState&) = delete;
    ~OnceState()
    {
        if (!m_settled.exchange(true))
            m_reply(Error(NO_ANSWER_TEXT));
    }

    void settle(Result<OrderedJson> result)
    {
        // exchange returns the old value, so of two answers racing on different threads just one
        // reads false.
        if (!m_settled.exchange(true))
            m_reply(std::move(result));
    }

private:
    InvokeReply m_reply;
    std::atomic<bool> m_settled { false };
};

} // namespace

InvokeReply settle_once(InvokeReply reply)
{
    auto state = std::make_shared<OnceState>(std::move(reply));
    return [state](Result<OrderedJson> result) { state->settle(std::move(result)); };
}

} // namespace lumendesk
