#include "main_window/close_confirmation.h"
#include "main_window/main_window.h"
#include "main_window/tray_menu.h"

#include "support/fake_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace lumendesk {
namespace {

using ::testing::ElementsAre;

// Keeps every opened dialog so a test can answer them in any order.
class FakeDialogs : public MessageDialogs {
public:
    void show(MessageDialogRequest request, std::function<void(DialogAnswer)> on_answer) override
    {
        requests.push_back(std::move(request));
        answers.push_back(std::move(on_answer));
    }

    std::vector<MessageDialogRequest> requests;
    std::vector<std::function<void(DialogAnswer)>> answers;
};

TEST(CloseConfirmation, AsksWithTheWarningAndReturnsBeforeTheAnswer)
{
    FakeDialogs dialogs;
    std::vector<int> exits;
    confirm_close(dialogs, [&](int code) { exits.push_back(code); });

    ASSERT_EQ(dialogs.requests.size(), 1u);
    const MessageDialogRequest& request = dialogs.requests[0];
    EXPECT_EQ(request.kind, MessageDialogKind::Warning);
    EXPECT_EQ(request.title, "退出 Lumendesk");
    EXPECT_EQ(request.message, "关闭窗口将退出 Lumendesk。是否立即退出程序？");
    EXPECT_THAT(request.buttons, ElementsAre("退出程序", "取消"));
    EXPECT_TRUE(exits.empty());
}

TEST(CloseConfirmation, OnlyTheConfirmingAnswerExitsWithZero)
{
    struct Row {
        DialogAnswer answer;
        bool exits;
    };
    const Row rows[] = {
        { DialogAnswer::pressed("退出程序"), true },
        { { DialogAnswer::Kind::Yes, {} }, true },
        { { DialogAnswer::Kind::Ok, {} }, true },
        { DialogAnswer::pressed("取消"), false },
        { { DialogAnswer::Kind::Cancel, {} }, false }, // closed without a choice
        { { DialogAnswer::Kind::No, {} }, false },
        { DialogAnswer::pressed("退出"), false },
    };
    for (const Row& row : rows) {
        std::vector<int> exits;
        on_close_confirmed(row.answer, [&](int code) { exits.push_back(code); });
        EXPECT_EQ(exits, row.exits ? std::vector<int> { 0 } : std::vector<int> {}) << row.answer.button;
    }
}

TEST(CloseConfirmation, EachCloseRequestOpensItsOwnDialogAndAnyConfirmationEnds)
{
    FakeDialogs dialogs;
    std::vector<int> exits;
    auto request_exit = [&](int code) { exits.push_back(code); };
    confirm_close(dialogs, request_exit);
    confirm_close(dialogs, request_exit);

    ASSERT_EQ(dialogs.answers.size(), 2u);
    dialogs.answers[1](DialogAnswer::pressed("取消"));
    EXPECT_TRUE(exits.empty());
    dialogs.answers[0](DialogAnswer::pressed("退出程序"));
    EXPECT_THAT(exits, ElementsAre(0));
}

TEST(TrayMenu, HasShowThenQuitAndMiddleClickStandsForShow)
{
    const TraySpec spec = tray_spec("/res/icons/lumendesk.png", {});
    ASSERT_EQ(spec.items.size(), 2u);
    EXPECT_EQ(spec.items[0].id, "show");
    EXPECT_EQ(spec.items[0].text, "显示窗口");
    EXPECT_EQ(spec.items[1].id, "quit");
    EXPECT_EQ(spec.items[1].text, "退出");
    EXPECT_EQ(spec.secondary_activate_item, "show");
    EXPECT_EQ(spec.icon, "/res/icons/lumendesk.png");
}

TEST(TrayMenu, ItemsDispatchOnTheExactId)
{
    std::vector<std::string> calls;
    ShellActions actions { [&] { calls.push_back("show"); }, [&](int code) { calls.push_back("exit " + std::to_string(code)); } };
    const TraySpec spec = tray_spec("icon.png", actions);

    spec.on_menu_item("show");
    spec.on_menu_item("quit");
    spec.on_menu_item("Quit");
    spec.on_menu_item("show ");
    EXPECT_THAT(calls, ElementsAre("show", "exit 0"));
}

TEST(ShowMainWindow, SendsRestoreShowFocusEvenWhenOneFails)
{
    for (const char* failing : { "", "restore", "show" }) {
        testing::FakeApp app;
        app.main_window.failing_request = failing;
        show_main_window(app);
        EXPECT_THAT(app.main_window.front_requests, ElementsAre("restore", "show", "focus")) << failing;
    }
}

TEST(ShowMainWindow, SecondStartBringsTheWindowForwardAndIgnoresItsArguments)
{
    testing::FakeApp app;
    on_second_instance(app, { "lumendesk", "--reset", "lumendesk://localhost/settings" }, "/elsewhere");
    EXPECT_THAT(app.main_window.front_requests, ElementsAre("restore", "show", "focus"));
    EXPECT_TRUE(app.exit_requests.empty());

    testing::FakeApp without_window;
    without_window.has_window = false;
    show_main_window(without_window);
    on_second_instance(without_window, {}, "/");
    EXPECT_TRUE(without_window.main_window.front_requests.empty());
}

TEST(CloseConfirmation, AttachedHandlerKeepsTheWindowOpenAndAsks)
{
    testing::FakeApp app;
    FakeDialogs dialogs;
    attach_close_confirmation(app, dialogs);
    ASSERT_TRUE(app.main_window.close_handler);

    EXPECT_EQ(app.main_window.close_handler(), CloseDecision::KeepOpen);
    EXPECT_EQ(app.main_window.close_handler(), CloseDecision::KeepOpen);
    ASSERT_EQ(dialogs.answers.size(), 2u);
    dialogs.answers[0](DialogAnswer::pressed("取消"));
    EXPECT_TRUE(app.exit_requests.empty());
    dialogs.answers[1](DialogAnswer::pressed("退出程序"));
    EXPECT_THAT(app.exit_requests, ElementsAre(0));
}

} // namespace
} // namespace lumendesk
