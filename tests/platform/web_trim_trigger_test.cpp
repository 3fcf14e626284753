/*
 * Feeds page addresses to a WebTrimTrigger and checks the step it answers: Arm when a task page is
 * left for another kind of page, Disarm when a task page opens while a trim is still waiting, and
 * Keep otherwise. The answer depends on the calls before it, so the order of navigated and fired
 * matters.
 */
#include "platform/web_trim_trigger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumendesk;

namespace {

using Step = WebTrimTrigger::Step;

constexpr const char* HOME = "lumendesk://localhost/";
constexpr const char* TASK = "lumendesk://localhost/task?taskId=bench_photo_png";
constexpr const char* OTHER_TASK = "lumendesk://localhost/task?taskId=42";
constexpr const char* KNOWLEDGE = "lumendesk://localhost/knowledge";

// The two lists run in parallel: each step is the answer to the address at the same index.
struct Walk {
    const char* name;
    std::vector<const char*> uris;
    std::vector<Step> steps;
};

TEST(WebTrimTrigger, ArmsOnlyWhenATaskPageIsLeftForAnotherKindOfPage)
{
    const std::vector<Walk> walks {
        { "start on a task page, then home", { TASK, HOME }, { Step::Keep, Step::Arm } },
        { "pages without a task never trim", { HOME, KNOWLEDGE, HOME }, { Step::Keep, Step::Keep, Step::Keep } },
        { "one task to another keeps the user on a task page", { HOME, TASK, OTHER_TASK }, { Step::Keep, Step::Keep, Step::Keep } },
        { "a task opened during the wait drops it", { TASK, HOME, OTHER_TASK }, { Step::Keep, Step::Arm, Step::Disarm } },
        { "moving on during the wait keeps it running", { TASK, HOME, KNOWLEDGE }, { Step::Keep, Step::Arm, Step::Keep } },
        { "each task page left arms again", { TASK, HOME, TASK, KNOWLEDGE }, { Step::Keep, Step::Arm, Step::Disarm, Step::Arm } },
        { "a page not yet loaded is no task page", { "", TASK, "about:blank" }, { Step::Keep, Step::Keep, Step::Arm } },
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        // A new trigger for each row, so no page or waiting trim carries over. In the row TASK,
        // HOME, TASK, KNOWLEDGE the second TASK drops the waiting trim, which is why KNOWLEDGE
        // arms again.
        WebTrimTrigger trigger;
        std::vector<Step> steps;
        for (const char* uri : walk.uris)
            steps.push_back(trigger.navigated(uri));
        EXPECT_EQ(steps, walk.steps);
    }
}

TEST(WebTrimTrigger, AFiredTrimIsNotDisarmedByTheNextTaskPage)
{
    WebTrimTrigger trigger;
    trigger.navigated(TASK);
    ASSERT_EQ(trigger.navigated(HOME), Step::Arm);
    // Ends the wait. Without this call the next task page would answer Disarm, as in the table
    // above.
    trigger.fired();
    EXPECT_EQ(trigger.navigated(TASK), Step::Keep);
    EXPECT_EQ(trigger.navigated(HOME), Step::Arm);
}

TEST(WebTrimTrigger, TellsTaskPagesByTheirPathAlone)
{
    // A trailing slash, a query or a fragment does not matter, but /tasks is another path and
    // /task inside a query does not count. A bare /task without scheme and host is refused too.
    const std::vector<std::pair<std::string, bool>> cases {
        { "lumendesk://localhost/task", true },
        { "lumendesk://localhost/task/", true },
        { "lumendesk://localhost/task?taskId=1", true },
        { "lumendesk://localhost/task#messages", true },
        { "lumendesk://localhost/tasks", false },
        { "lumendesk://localhost/library?from=/task", false },
        { "lumendesk://localhost/", false },
        { "lumendesk://localhost", false },
        { "/task", false },
        { "", false },
    };
    for (const auto& [uri, task] : cases)
        EXPECT_EQ(is_task_page(uri), task) << uri;
}

} // namespace
