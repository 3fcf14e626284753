/*
 * Follows a page's message through the bridge: its text is parsed into a command with arguments or
 * bytes, the router hands it to the command dispatcher or the facility host, and one answer comes
 * back as reply text or as a body of several lines. The router tests send whole messages and read
 * the single answer, while the message and reply tests call the parsing and writing functions
 * directly. The fixture runs dispatched work on the calling thread, so an answer can be read as
 * soon as the router returns. Googletest builds a new fixture for each test, so recorded calls
 * never carry over.
 */
#include "bridge/invoke_message.h"
#include "bridge/invoke_router.h"
#include "bridge/long_reply.h"
#include "bridge/settle_once.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_commands.h"
#include "support/fake_app.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace lumendesk;
using lumendesk::testing::Answers;
using lumendesk::testing::FakeApp;

namespace {

// Answers at once with a fixed text, so a test can tell from the reply alone that a message went
// to the facility side and not to a command.
class RecordingFacilities final : public FacilityHost {
public:
    void invoke(const std::string& key, Json args, const InvokeContext& context, InvokeReply reply) override
    {
        // Keys pile up over the calls of one test, while the arguments and context are those of
        // the latest call.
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
    // The body runs after the members below are built, so the commands are registered when the
    // router already exists.
    Router() { register_shell_commands(commands); }

    // The default page belongs to the application's own origin, so only tests about foreign pages
    // need to pass one.
    std::string send(std::string_view message, std::string page = "lumendesk://localhost/task?taskId=1")
    {
        Answers answers;
        router.handle(message, InvokeContext { "main", std::move(page) }, answers.reply());
        return answers.only();
    }

    // The order of these members matters: each is built from those above it and destroyed before
    // them.
    FakeApp app;
    // Runs the work inline; on another thread, `send` could ask for the answer before it was
    // there.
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

    // A message without "args" reads as an empty object, so a command need not tell the two apart.
    auto without_args = parse_invoke_message(R"({"cmd":"get_desktop_arch"})");
    ASSERT_TRUE(without_args);
    EXPECT_EQ(std::get<Json>(without_args->payload), Json::object());

    // "AAH/" holds 00 01 FF and "gA==" the single byte 80, which covers a zero byte and bytes that
    // are not text.
    auto bytes = parse_invoke_message(R"({"cmd":"plugin:fs|write_file","bytes":"AAH/gA=="})");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<BytesPayload>(bytes->payload).bytes, (std::vector<std::uint8_t> { 0x00, 0x01, 0xFF, 0x80 }));

    // In turn: no text, no JSON, no object, no command, a command that is no string, bytes outside
    // the base64 alphabet, and bytes that are no string. All get the same message.
    for (const char* bad : { "", "not json", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x","bytes":"%%%"})", R"({"cmd":"x","bytes":1})" }) {
        auto parsed = parse_invoke_message(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_EQ(parsed.error().message(), "Invalid IPC message");
    }
}

TEST(InvokeMessage, RepliesCarryTheValueOrThePlainErrorText)
{
    EXPECT_EQ(invoke_reply_text(OrderedJson(nullptr)), R"({"ok":true,"value":null})");
    // "b" stays before "a": replies keep the order in which the keys were written, which a sorting
    // JSON type would lose.
    EXPECT_EQ(invoke_reply_text(OrderedJson::parse(R"({"b":1,"a":[true]})")), R"({"ok":true,"value":{"b":1,"a":[true]}})");
    EXPECT_EQ(invoke_reply_text(Error("Skill \"x\" not found")), R"({"ok":false,"error":"Skill \"x\" not found"})");
    // Bytes that are not UTF-8 arrive as U+FFFD, in values and errors alike.
    EXPECT_EQ(invoke_reply_text(OrderedJson::array({ "a\xff" })), "{\"ok\":true,\"value\":[\"a\xEF\xBF\xBD\"]}");
    EXPECT_EQ(invoke_reply_text(Error("a\xff")), "{\"ok\":false,\"error\":\"a\xEF\xBF\xBD\"}");
    // An answer its command wrote as JSON text goes out as it is; other
    // bytes are still written as bytes.
    const std::string rows = R"([{"a":"x\"y"}])";
    // The rows arrive as an array, and the escaped quote inside them is not escaped a second time.
    EXPECT_EQ(invoke_reply_text(json_text_answer({ rows.begin(), rows.end() })), R"({"ok":true,"value":[{"a":"x\"y"}]})");
    EXPECT_EQ(invoke_reply_text(OrderedJson::binary({ 1, 2 })), R"({"ok":true,"value":{"bytes":[1,2],"subtype":null}})");
}

TEST_F(Router, RoutesCommandsFacilitiesAndUnknownNames)
{
    EXPECT_EQ(send(R"({"cmd":"greet","args":{"name":"Ada"}})"), "\"Hello, Ada! You've been greeted from the native side.\"");
    // Names must match exactly. The trailing space makes this another name, and it shows up as the
    // double space in the error.
    EXPECT_EQ(send(R"({"cmd":"greet ","args":{"name":"Ada"}})"), "error: Command greet  not found");
    EXPECT_EQ(send(R"({"cmd":"plugin:sql|select","args":{"db":"sqlite:lumendesk.db"}})"), "\"facility answer\"");
    EXPECT_EQ(send(R"({"cmd":"plugin:fs|write_file","bytes":"AQI="})"), "\"facility answer\"");
    // Only the two plugin names got here; neither `greet` nor the misspelt name fell through to
    // the facilities.
    ASSERT_EQ(facilities.keys, (std::vector<std::string> { "plugin:sql|select", "plugin:fs|write_file" }));
    // A "bytes" message reaches the facility as a binary JSON value, not as base64 text.
    EXPECT_TRUE(facilities.last_args.is_binary());
    EXPECT_EQ(facilities.last_context.window_label, "main");
    EXPECT_EQ(send("{oops"), "error: Invalid IPC message");
}

TEST_F(Router, PagesOfAnyOtherOriginReachNothing)
{
    // The blob address contains the application's origin and the third page begins with it, so
    // neither a search for the origin nor a bare prefix comparison would be enough to refuse them.
    for (const char* page : { "http://127.0.0.1:43123/", "blob:lumendesk://localhost/1c2d", "lumendesk://localhost.evil/", "" }) {
        EXPECT_EQ(send(R"({"cmd":"quit_application","args":{}})", page), std::string("error: ") + FOREIGN_PAGE_TEXT) << page;
        EXPECT_EQ(send(R"({"cmd":"plugin:fs|read_file","args":{}})", page), std::string("error: ") + FOREIGN_PAGE_TEXT) << page;
    }
    // The error text alone would not prove that nothing ran, so both sides are checked for traces
    // of a call.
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
        // Copies share one settled state, so an answer through either silences both. The inner
        // block destroys them before the check, which also shows that a reply already answered
        // adds nothing when it is dropped.
        InvokeReply once = settle_once(twice.reply());
        InvokeReply copy = once;
        once(OrderedJson(1));
        copy(OrderedJson(2));
        copy(Error("late"));
    }
    EXPECT_EQ(twice.only(), "1");

    Answers dropped;
    {
        // Nobody calls either copy; the answer is sent when the last of them is destroyed, hence
        // the block.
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
    // Doubled braces are literal ones to fmt. Two levels for `greet` give
    // {"cmd":"greet","args":[[]]}.
    return fmt::format(R"({{"cmd":"{}","args":{}{}}})", command, std::string(levels, '['), std::string(levels, ']'));
}

} // namespace

TEST_F(Router, ArgumentsNestedBeyondTheLimitAreRefusedByName)
{
    // A task command, a facility key and an inline command; each would copy
    // or convert the value recursively after parsing.
    for (const char* command : { "set_always_on_top", "plugin:window|set_always_on_top", "greet" }) {
        // One level too many pins the boundary; the huge depth shows that refusing does not itself
        // need a stack frame per level. The command's name is still read, as the error quotes it.
        for (std::size_t levels : { std::size_t(MAX_ARGUMENT_DEPTH) + 1, std::size_t(100'000) })
            EXPECT_EQ(send(nested_message(command, levels)), fmt::format("error: The arguments of {} are nested too deeply", command))
                << command << " " << levels;
        // The limit itself reaches the command, which refuses the shape.
        EXPECT_EQ(send(nested_message(command, MAX_ARGUMENT_DEPTH)).find("nested too deeply"), std::string::npos) << command;
    }
    // Depth anywhere in the message counts, not only below "args".
    std::string objects;
    // Builds {"a":{"a":...1...}} with 600 objects, under a key that the command does not read.
    for (int i = 0; i < 600; ++i)
        objects += R"({"a":)";
    objects += "1" + std::string(600, '}');
    EXPECT_EQ(send(R"({"cmd":"greet","args":{"name":"a"},"extra":)" + objects + "}"), "error: The arguments of greet are nested too deeply");
    // The single entry is the message exactly at the limit; the deeper ones were refused before
    // the host was called.
    EXPECT_EQ(facilities.keys, std::vector<std::string> { "plugin:window|set_always_on_top" });
    EXPECT_TRUE(app.main_window.always_on_top_requests.empty());
}

namespace {

// Splits at line breaks and drops them: "a\nb\n" gives "a" and "b". Text after the last break is
// not returned but fails the check below.
std::vector<std::string> body_lines(const std::string& body)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end = body.find('\n'); end != std::string::npos; end = body.find('\n', from)) {
        lines.push_back(body.substr(from, end - from));
        from = end + 1;
    }
    EXPECT_EQ(from, body.size()) << "the body ends with a line break";
    return lines;
}

} // namespace

TEST(LongReply, AnArrayComesBackWholeAndInOrderLineByLine)
{
    // Elements whose text holds what a scanner could take for their end.
    OrderedJson tricky = OrderedJson::array({ "a,b]", "q\"uo}te\\", OrderedJson::parse(R"({"k":[1,{"x":"]"}],"e":{}})"), 0, -1.5e300,
        nullptr, true, OrderedJson::array(), "知😀\n" });
    // Text lengths run from 0 to 96, so line ends fall at varying places in the elements, and each
    // text ends in the punctuation that closes an element.
    OrderedJson many = OrderedJson::array();
    for (int i = 0; i < 5000; ++i)
        many.push_back({ { "n", i }, { "text", std::string(static_cast<size_t>(i % 97), 'x') + "]}," } });
    // One element cannot be split over lines, so this string has to travel on a line longer than
    // the usual size.
    OrderedJson one_huge = OrderedJson::array({ std::string(3 * LONG_REPLY_LINE_BYTES, 'y'), 1, 2 });
    for (const OrderedJson& value : { tricky, many, one_huge, OrderedJson::array() }) {
        const std::vector<std::string> lines = body_lines(long_reply_body(invoke_reply_text(value)));
        ASSERT_FALSE(lines.empty());
        // The first line is a header with the element count, 3 for `one_huge`. An empty array is
        // the header alone, with 0 items.
        EXPECT_EQ(OrderedJson::parse(lines[0]), OrderedJson::parse(fmt::format(R"({{"ok":true,"items":{}}})", value.size())));
        OrderedJson joined = OrderedJson::array();
        for (size_t i = 1; i < lines.size(); ++i) {
            // A line holds more than one element only while it stays short.
            OrderedJson part = OrderedJson::parse(lines[i]);
            // Every later line parses by itself as an array with at least one element.
            ASSERT_TRUE(part.is_array() && !part.empty());
            if (part.size() > 1) {
                EXPECT_LT(lines[i].size(), 2 * LONG_REPLY_LINE_BYTES);
            }
            for (auto& element : part)
                joined.push_back(std::move(element));
        }
        EXPECT_EQ(joined, value);
    }
    // Guards against the loop passing on an unsplit body: there must be the header and at least
    // three lines of elements.
    EXPECT_GT(body_lines(long_reply_body(invoke_reply_text(many))).size(), 3u);
}

TEST(LongReply, AMostlyAsciiBodyIsAsciiAndAnyBodyKeepsItsValues)
{
    // A mostly ASCII body reaches the page as 8-bit text: every character
    // beyond ASCII travels as its escape, a pair of them above U+FFFF, and
    // bytes that are no UTF-8 as U+FFFD. A body mostly of CJK text travels
    // as it is.
    const std::string pad(200, 'x');
    const std::string chinese = "知微研读的长回答";
    // A run beyond ASCII longer than the writer takes at once, with a byte
    // that is no UTF-8 inside it.
    std::string run_before;
    std::string run_after;
    // Gives 140 bytes before the bad byte and 180 after it, mixing characters of two, three and
    // four bytes.
    for (int i = 0; i < 20; ++i) {
        run_before += "知😀";
        run_after += "é知😀";
    }
    // Long enough to outweigh the run above, so that reply still counts as mostly ASCII.
    const std::string long_pad(1200, 'x');
    // `value` is what the body must parse back to: the joined elements, or the whole reply when
    // the body is one line.
    struct Case {
        std::string reply;
        OrderedJson value;
        bool ascii;
    };
    // In the second reply the two bytes of a cut-off character become two U+FFFD, one for each
    // byte. The reply with an object stays on one line, so its expected value includes "ok".
    const std::vector<Case> cases {
        { invoke_reply_text(OrderedJson::array({ "知微", "é😀", R"(\"已"\\)", pad })), OrderedJson::array({ "知微", "é😀", R"(\"已"\\)", pad }), true },
        { R"({"ok":true,"value":["a)" "\xff" R"(b",")" "\xe4\xb8" R"(",")" + pad + R"("]})", OrderedJson::array({ "a\xef\xbf\xbd" "b", "\xef\xbf\xbd\xef\xbf\xbd", pad }), true },
        { R"({"ok":true,"value":[")" + run_before + "\xff" + run_after + R"(",")" + long_pad + R"("]})",
          OrderedJson::array({ run_before + "\xef\xbf\xbd" + run_after, long_pad }), true },
        { invoke_reply_text(OrderedJson { { "名", "😀" }, { "pad", pad } }), OrderedJson { { "ok", true }, { "value", { { "名", "😀" }, { "pad", pad } } } }, true },
        { invoke_reply_text(OrderedJson::array({ chinese, chinese + "😀", chinese })), OrderedJson::array({ chinese, chinese + "😀", chinese }), false },
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = body_lines(long_reply_body(c.reply));
        OrderedJson joined = OrderedJson::array();
        bool ascii = true;
        for (const std::string& line : lines) {
            // The cast is needed because a plain char may be signed; a byte such as 0xE7 would
            // then be negative and pass as ASCII.
            ascii = ascii && std::all_of(line.begin(), line.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
            // Skips the header, which holds no elements; comparing addresses tells it from a later
            // line with equal text.
            if (&line != &lines.front())
                for (auto& element : OrderedJson::parse(line))
                    joined.push_back(std::move(element));
        }
        EXPECT_EQ(ascii, c.ascii) << c.reply;
        EXPECT_EQ(lines.size() == 1 ? OrderedJson::parse(lines[0]) : joined, c.value) << c.reply;
    }
}

TEST(LongReply, AnyOtherReplyIsOneLineOfItself)
{
    // Brackets inside an error, an object or a string do not make an array. The last four replies
    // are broken arrays: cut off, with an empty slot, with text after the end, and with an open
    // string. They pass through unrepaired.
    for (const std::string& reply : std::vector<std::string> { invoke_reply_text(Error("no, [1,2]")), invoke_reply_text(OrderedJson::parse(R"({"a":[1,2]})")),
             invoke_reply_text(OrderedJson("[1,2]")), std::string(R"({"ok":true,"value":[1,2)"), std::string(R"({"ok":true,"value":[1,,2]})"),
             std::string(R"({"ok":true,"value":[1,2]}x)"), std::string(R"({"ok":true,"value":["open]})") }) {
        EXPECT_EQ(long_reply_body(reply), reply + "\n") << reply;
    }
}
