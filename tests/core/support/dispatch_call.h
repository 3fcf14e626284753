#pragma once

#include "dispatch/dispatcher.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace lumendesk::testing {

// Sends one command from the main page through a dispatcher that runs its
// tasks inline, and returns its only answer (see Answers::only).
inline std::string call(CommandDispatcher& dispatcher, std::string_view name, const char* payload)
{
    Answers answers;
    EXPECT_EQ(dispatcher.dispatch(name, Payload(Json::parse(payload)), { "main", "lumendesk://localhost/" }, answers.reply()),
              DispatchOutcome::Handled)
        << name;
    return answers.only();
}

} // namespace lumendesk::testing
