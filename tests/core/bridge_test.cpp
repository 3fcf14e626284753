#include "bridge/invoke_message.h"
#include "bridge/invoke_router.h"
#include "bridge/settle_once.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_commands.h"
#include "support/fake_app.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace lumendesk;
using lumendesk::testing::Answers;
using lumendesk::testing::FakeApp;

namespace {

class RecordingFacilities final : public FacilityHost {
public:
    void invoke(const std::string& key, Json args, const InvokeContext& context, InvokeReply reply) override
    {
        keys.push_back(key);
        last_args = args;
        last_context = context;
        reply(OrderedJson("facility answer"));
    }
    std::vector<std::string> keys;
    Json last_args;
    InvokeContext last_context;
};

class Router : public ::testing::Test {
protected:
    Router() { register_shell_commands(commands); }

    std::string send(std::string_view message, std::string page = "lumendesk://localhost/task?taskId=1")
    {
        Answers answers;
        router.handle(message, InvokeContext { "main", std::move(page) }, answers.reply());
        return answers.only();
    }

    FakeApp app;
    CommandDispatcher commands { app, [](std::function<void()> work) { work(); } };
    RecordingFacilities facilities;
    InvokeRouter router { commands, facilities };
};

} // namespace

TEST(InvokeMessage, ReadsArgumentsOrBytesAndRefusesAnythingElse)
{
    auto with_args = parse_invoke_message(R"({"cmd":"greet","args":{"name":"x"}})");
    ASSERT_TRUE(with_args);
    EXPECT_EQ(with_args->command, "greet");
    EXPECT_EQ(std::get<Json>(with_args->payload), Json::parse(R"({"name":"x"})"));

    auto without_args = parse_invoke_message(R"({"cmd":"get_desktop_arch"})");
    ASSERT_TRUE(without_args);
    EXPECT_EQ(std::get<Json>(without_args->payload), Json::object());

    auto bytes = parse_invoke_message(R"({"cmd":"plugin:fs|write_file","bytes":"AAH/gA=="})");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<BytesPayload>(bytes->payload).bytes, (std::vector<std::uint8_t> { 0x00, 0x01, 0xFF, 0x80 }));

    for (const char* bad : { "", "not json", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x","bytes":"%%%"})", R"({"cmd":"x","bytes":1})" }) {
        auto parsed = parse_invoke_message(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_EQ(parsed.error().message(), "Invalid IPC message");
    }
}

TEST(InvokeMessage, RepliesCarryTheValueOrThePlainErrorText)
{
    EXPECT_EQ(invoke_reply_text(OrderedJson(nullptr)), R"({"ok":true,"value":null})");
    EXPECT_EQ(invoke_reply_text(OrderedJson::parse(R"({"b":1,"a":[true]})")), R"({"ok":true,"value":{"b":1,"a":[true]}})");
    EXPECT_EQ(invoke_reply_text(Error("Skill \"x\" not found")), R"({"ok":false,"error":"Skill \"x\" not found"})");
    // Bytes that are not UTF-8 arrive as U+FFFD, in values and errors alike.
    EXPECT_EQ(invoke_reply_text(OrderedJson::array({ "a\xff" })), "{\"ok\":true,\"value\":[\"a\xEF\xBF\xBD\"]}");
    EXPECT_EQ(invoke_reply_text(Error("a\xff")), "{\"ok\":false,\"error\":\"a\xEF\xBF\xBD\"}");
    // An answer its command wrote as JSON text goes out as it is; other
    // bytes are still written as bytes.
    const std::string rows = R"([{"a":"x\"y"}])";
    EXPECT_EQ(invoke_reply_text(json_text_answer({ rows.begin(), rows.end() })), R"({"ok":true,"value":[{"a":"x\"y"}]})");
    EXPECT_EQ(invoke_reply_text(OrderedJson::binary({ 1, 2 })), R"({"ok":true,"value":{"bytes":[1,2],"subtype":null}})");
}

TEST_F(Router, RoutesCommandsFacilitiesAndUnknownNames)
{
    EXPECT_EQ(send(R"({"cmd":"greet","args":{"name":"Ada"}})"), "\"Hello, Ada! You've been greeted from the native side.\"");
    EXPECT_EQ(send(R"({"cmd":"greet ","args":{"name":"Ada"}})"), "error: Command greet  not found");
    EXPECT_EQ(send(R"({"cmd":"plugin:sql|select","args":{"db":"sqlite:lumendesk.db"}})"), "\"facility answer\"");
    EXPECT_EQ(send(R"({"cmd":"plugin:fs|write_file","bytes":"AQI="})"), "\"facility answer\"");
    ASSERT_EQ(facilities.keys, (std::vector<std::string> { "plugin:sql|select", "plugin:fs|write_file" }));
    EXPECT_TRUE(facilities.last_args.is_binary());
    EXPECT_EQ(facilities.last_context.window_label, "main");
    EXPECT_EQ(send("{oops"), "error: Invalid IPC message");
}

TEST_F(Router, PagesOfAnyOtherOriginReachNothing)
{
    for (const char* page : { "http://127.0.0.1:43123/", "blob:lumendesk://localhost/1c2d", "lumendesk://localhost.evil/", "" }) {
        EXPECT_EQ(send(R"({"cmd":"quit_application","args":{}})", page), std::string("error: ") + FOREIGN_PAGE_TEXT) << page;
        EXPECT_EQ(send(R"({"cmd":"plugin:fs|read_file","args":{}})", page), std::string("error: ") + FOREIGN_PAGE_TEXT) << page;
    }
    EXPECT_TRUE(app.exit_requests.empty());
    EXPECT_TRUE(facilities.keys.empty());
}

TEST(UnavailableFacilities, AnswerEveryKeyWithAClearError)
{
    UnavailableFacilityHost host;
    Answers answers;
    host.invoke("plugin:dialog|open", Json::object(), InvokeContext {}, answers.reply());
    EXPECT_EQ(answers.only(), "error: Facility command plugin:dialog|open is not available yet");
}

TEST(SettleOnce, TheFirstAnswerWinsAndADroppedReplyStillAnswers)
{
    Answers twice;
    {
        InvokeReply once = settle_once(twice.reply());
        InvokeReply copy = once;
        once(OrderedJson(1));
        copy(OrderedJson(2));
        copy(Error("late"));
    }
    EXPECT_EQ(twice.only(), "1");

    Answers dropped;
    {
        InvokeReply once = settle_once(dropped.reply());
        InvokeReply copy = once;
    }
    EXPECT_EQ(dropped.only(), std::string("error: ") + NO_ANSWER_TEXT);
}

namespace {

// `levels` nested arrays as the "args" of `command`: the args value itself is
// level 1.
std::string nested_message(std::string_view command, std::size_t levels)
{
    return fmt::format(R"({{"cmd":"{}","args":{}{}}})", command, std::string(levels, '['), std::string(levels, ']'));
}

} // namespace

TEST_F(Router, ArgumentsNestedBeyondTheLimitAreRefusedByName)
{
    // A task command, a facility key and an inline command; each would copy
    // or convert the value recursively after parsing.
    for (const char* command : { "set_always_on_top", "plugin:window|set_always_on_top", "greet" }) {
        for (std::size_t levels : { std::size_t(MAX_ARGUMENT_DEPTH) + 1, std::size_t(100'000) })
            EXPECT_EQ(send(nested_message(command, levels)), fmt::format("error: The arguments of {} are nested too deeply", command))
                << command << " " << levels;
        // The limit itself reaches the command, which refuses the shape.
        EXPECT_EQ(send(nested_message(command, MAX_ARGUMENT_DEPTH)).find("nested too deeply"), std::string::npos) << command;
    }
    // Depth anywhere in the message counts, not only below "args".
    std::string objects;
    for (int i = 0; i < 600; ++i)
        objects += R"({"a":)";
    objects += "1" + std::string(600, '}');
    EXPECT_EQ(send(R"({"cmd":"greet","args":{"name":"a"},"extra":)" + objects + "}"), "error: The arguments of greet are nested too deeply");
    EXPECT_EQ(facilities.keys, std::vector<std::string> { "plugin:window|set_always_on_top" });
    EXPECT_TRUE(app.main_window.always_on_top_requests.empty());
}
