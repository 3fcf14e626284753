#pragma once

#include "dispatch/invoke.h"

namespace lumendesk {

inline constexpr const char* NO_ANSWER_TEXT = "The command ended without an answer";

// Wraps a reply so the page's call is settled exactly once: the first answer
// goes through, later ones are dropped, and a reply whose last copy is
// destroyed unanswered rejects the call with NO_ANSWER_TEXT.
InvokeReply settle_once(InvokeReply reply);

} // namespace lumendesk
