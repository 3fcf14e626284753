/*
 * Gives the page one answer per call, whichever callback delivers it, through a state that all
 * copies of a Reply share.
 */
#include "facilities/reply.h"

#include <atomic>

namespace lumendesk {

struct Reply::State {
    InvokeReply reply;
    std::string key;
    std::atomic<bool> done { false };

    ~State()
    {
        if (!done.exchange(true) && reply)
            reply(Error(key + " ended without an answer"));
    }
};

Reply::Reply(InvokeReply reply, std::string key)
    : m_state(std::make_shared<State>())
{
    m_state->reply = std::move(reply);
    m_state->key = std::move(key);
}

void Reply::operator()(Result<OrderedJson> result) const
{
    // The exchange settles a race between threads: only the first caller sees false and goes on.
    if (m_state->done.exchange(true) || !m_state->reply)
        return;
    m_state->reply(std::move(result));
}

bool Reply::answered() const
{
    return m_state->done.load();
}

} // namespace lumendesk
