/*
 * Drives a command dispatcher from name lookup to answer text, checking where each kind of command
 * runs and which words the page gets back. Most tests use a fixture whose task spawner only stores
 * work, so a test can look at the state before a task command runs and then run it by hand. The
 * last two tests use real worker pools and hold one body on a promise, to see what other commands
 * do meanwhile. Bodies are registered before the dispatch that needs them, and spawners refer to
 * queues and pools that are declared ahead of the dispatcher.
 */
#include "dispatch/command_bodies.h"
#include "dispatch/command_table.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_commands.h"
#include "runtime/worker_pool.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <algorithm>
#include <map>
#include <mutex>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

using namespace lumendesk;
using lumendesk::testing::Answers;
using lumendesk::testing::FakeApp;

namespace {

// The label is part of expected texts further down, such as "(window main)" and "window main not
// found", so a change here has to be made there too.
const InvokeContext MAIN_PAGE { "main", "lumendesk://localhost/" };

// Task commands wait here until the test runs them.
class QueuedTasks {
public:
    // The spawner keeps a pointer to this object, so the queue must stay in place and outlive
    // whatever dispatcher holds the spawner.
    TaskSpawner spawner()
    {
        return [this](std::function<void()> work) { m_queue.push_back(std::move(work)); };
    }
    std::size_t size() const { return m_queue.size(); }
    // Runs tasks in the order they were spawned. The loop looks at the queue again after each one,
    // so work that a task itself spawns is run in the same call.
    void run_all()
    {
        while (!m_queue.empty()) {
            // The item leaves the queue before it runs, so a task that throws is not run a second
            // time by a later call.
            auto work = std::move(m_queue.front());
            m_queue.pop_front();
            work();
        }
    }

private:
    std::deque<std::function<void()>> m_queue;
};

// Fixture with the shell commands registered and no skills queue given. Tests that need bodies of
// their own build a second dispatcher on the same app and task queue.
class Dispatch : public ::testing::Test {
protected:
    Dispatch() { register_shell_commands(dispatcher); }

    // Dispatches, runs any task at once, and gives the only answer.
    std::string call(std::string_view name, Payload payload)
    {
        Answers answers;
        // A name from the table counts as handled even when its arguments are refused or it has no
        // body; the error then arrives as the answer. NotHandled would leave nothing for only() to
        // return.
        EXPECT_EQ(dispatcher.dispatch(name, payload, MAIN_PAGE, answers.reply()), DispatchOutcome::Handled) << name;
        // Inline commands have answered by now and find the queue empty. A task command has not,
        // and without this step only() would be asked for an answer that does not exist yet.
        tasks.run_all();
        return answers.only();
    }

    // The order of these members matters: the dispatcher is built from the app and the queue, so
    // both must be constructed before it and destroyed after it.
    FakeApp app;
    QueuedTasks tasks;
    CommandDispatcher dispatcher { app, tasks.spawner() };
};

// Malformed text throws here, so a typing mistake in a test's JSON shows up as an exception and
// not as a puzzling answer.
Json parse(const char* text)
{
    return Json::parse(text);
}

} // namespace

TEST(CommandTable, MatchesOnlyExactBytes)
{
    // Addresses are compared, not names, so the lookup must return the table's own entry. Two
    // entries with the same name would fail too, because the lookup can return just one of them.
    for (const CommandEntry& command : command_table())
        EXPECT_EQ(find_command(command.name), &command);
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of each literal. "greet\0"sv is six bytes long, while a
    // plain C string would end at the zero byte and become "greet", which does match.
    for (std::string_view near_miss : { "Greet"sv, "GREET"sv, "greet "sv, " greet"sv, "gree"sv, "greett"sv, "get_desktop_arch\n"sv,
             "quit_Application"sv, ""sv, "plugin:sql|load"sv, "greet\0"sv, "a"sv, "zzz"sv }) {
        EXPECT_EQ(find_command(near_miss), nullptr) << '"' << near_miss << '"';
    }
    // The temporary string lives until the end of the whole statement, so the view passed to the
    // lookup stays valid during the search.
    EXPECT_EQ(find_command(std::string(200, 'a')), nullptr);
}

TEST(CommandTable, OnlyCommandsThatNeverWaitRunInline)
{
    // A command named in neither set is expected to be Queued. A new command that should run
    // inline or as a task therefore has to be added to one of these sets, or the loop below
    // reports it.
    const std::set<std::string_view> inline_commands { "greet", "get_desktop_arch", "quit_application", "get_python_path" };
    const std::set<std::string_view> task_commands { "set_always_on_top", "setup_python_environment", "install_remote_skill" };
    for (const CommandEntry& command : command_table()) {
        // Every other command is a skills command and waits its turn on the skills queue.
        const RunMode expected = inline_commands.contains(command.name) ? RunMode::Inline
            : task_commands.contains(command.name)                      ? RunMode::Task
                                                                        : RunMode::Queued;
        EXPECT_EQ(command.mode, expected) << command.name;
    }
}

// Two checks together give "exactly one": registration throws on a duplicate or a stranger, and
// the loop finds entries that were left without a body.
TEST(CommandBodies, EveryCommandOfTheTableHasExactlyOneBody)
{
    FakeApp app;
    // No command is dispatched in this test, so a spawner that drops its work is enough.
    CommandDispatcher dispatcher { app, [](std::function<void()>) {} };
    // A second body or one for a name outside the table throws here.
    ASSERT_NO_THROW(register_command_bodies(dispatcher, [](const std::filesystem::path&) -> VoidResult { return {}; }));
    for (const CommandEntry& command : command_table())
        EXPECT_TRUE(dispatcher.has_body(command.name)) << command.name << " has no body";
}

// Covers both reasons for a refusal: "greet" already has a body after the first registration,
// while the other two names are not in the table at all. "Greet" also shows that registration is
// as strict about case as lookup.
TEST(CommandBodies, ASecondBodyOrOneOutsideTheTableIsRefused)
{
    FakeApp app;
    CommandDispatcher dispatcher { app, [](std::function<void()>) {} };
    CommandBody body = [](const CommandCall&) -> Result<OrderedJson> { return OrderedJson(nullptr); };
    dispatcher.register_body("greet", body);
    for (std::string_view name : { "greet", "Greet", "plugin:sql|load" })
        EXPECT_THROW(dispatcher.register_body(name, body), std::logic_error) << name;
    // A refused registration must leave nothing behind, so the name still has no body after the
    // throw.
    EXPECT_FALSE(dispatcher.has_body("Greet"));
}

// The reply must stay unused as well as the outcome being NotHandled. The caller still owes the
// page an answer, and a reply from here would make it the second one.
TEST_F(Dispatch, UnknownNamesAreLeftToTheCaller)
{
    Answers answers;
    EXPECT_EQ(dispatcher.dispatch("Greet", Json::object(), MAIN_PAGE, answers.reply()), DispatchOutcome::NotHandled);
    EXPECT_EQ(answers.count(), 0u);
}

// The texts are compared in full because the page receives them as they are. Argument errors are
// expected even for skills commands that the fixture gives no body, so arguments are checked
// before a missing body is reported.
TEST_F(Dispatch, ArgumentsAreReadInTableOrderWithExactTexts)
{
    // A bytes payload has no keys to search, so the text speaks of the payload's kind and not of a
    // missing key.
    const std::string bytes_text = "error: invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload";
    struct Case {
        const char* command;
        Payload payload;
        std::string answer;
    };
    // Example: {"name":7} has the key but the wrong type, so the text shows the value, "integer
    // `7`". {"name":["a"]} names only the kind, "sequence". A payload of [1] is no map at all, yet
    // the error still names the argument that was being read. Successful answers are JSON text,
    // which is why "x86_64" is expected with its quotes.
    const Case cases[] = {
        { "greet", parse(R"({})"), "error: invalid args `name` for command `greet`: command greet missing required key name" },
        { "greet", parse(R"({"name":null})"), "error: invalid args `name` for command `greet`: invalid type: null, expected a string" },
        { "greet", parse(R"({"name":7})"), "error: invalid args `name` for command `greet`: invalid type: integer `7`, expected a string" },
        { "greet", parse(R"({"name":["a"]})"), "error: invalid args `name` for command `greet`: invalid type: sequence, expected a string" },
        { "greet", parse(R"([1])"), "error: invalid args `name` for command `greet`: invalid type: sequence, expected a map" },
        { "greet", BytesPayload { { 1, 2 } }, bytes_text },
        { "set_always_on_top", parse(R"({"alwaysOnTop":"true"})"),
            "error: invalid args `alwaysOnTop` for command `set_always_on_top`: invalid type: string \"true\", expected a boolean" },
        { "set_always_on_top", parse(R"({})"),
            "error: invalid args `alwaysOnTop` for command `set_always_on_top`: command set_always_on_top missing required key alwaysOnTop" },
        // The first failing argument in table order is the one reported.
        { "rename_skill_import_preview", parse(R"({"newSkillCode":1})"),
            "error: invalid args `importToken` for command `rename_skill_import_preview`: command rename_skill_import_preview missing required key importToken" },
        { "install_skill_import", parse(R"({"importToken":"t"})"),
            "error: invalid args `replaceExisting` for command `install_skill_import`: command install_skill_import missing required key replaceExisting" },
        { "install_remote_skill", parse(R"({"expectedVersion":"1.0"})"),
            "error: invalid args `packageUrl` for command `install_remote_skill`: command install_remote_skill missing required key packageUrl" },
        { "refresh_installed_skills_registry", parse(R"({"defaultSourceTypeForNew":3})"),
            "error: invalid args `defaultSourceTypeForNew` for command `refresh_installed_skills_registry`: invalid type: integer `3`, expected a string" },
        { "save_installed_skill_private_config_form", parse(R"({"skillCode":"s","values":{}})"),
            "error: invalid args `values` for command `save_installed_skill_private_config_form`: invalid type: map, expected a sequence" },
        { "save_installed_skill_private_config_form", parse(R"({"skillCode":"s","values":[{"file":"a","value":"v"}]})"),
            "error: invalid args `values` for command `save_installed_skill_private_config_form`: missing field `path`" },
        { "save_installed_skill_private_config_form", parse(R"({"skillCode":"s","values":[{"file":"a","path":"p","value":true}]})"),
            "error: invalid args `values` for command `save_installed_skill_private_config_form`: invalid type: boolean `true`, expected a string" },
        // Commands that read no payload argument ignore the payload, bytes included.
        { "get_desktop_arch", BytesPayload { { 9 } }, "\"x86_64\"" },
        { "get_desktop_arch", parse(R"({"anything":[1,2]})"), "\"x86_64\"" },
        { "list_installed_skills", parse(R"({"extra":1})"), "error: Command list_installed_skills is not available yet" },
        { "greet", parse(R"({"name":"Ada","extra":false})"), "\"Hello, Ada! You've been greeted from the native side.\"" },
    };
    // The command name is printed on failure, but several rows share one, so the answer in the
    // message is what tells them apart.
    for (const Case& c : cases)
        EXPECT_EQ(call(c.command, c.payload), c.answer) << c.command;
}

TEST_F(Dispatch, OptionalArgumentsTreatMissingAndNullAsNoValue)
{
    // Filled by both bodies below in the order they run, so one comparison at the end checks the
    // values and the order together.
    std::vector<std::optional<std::string>> seen;
    CommandDispatcher own { app, tasks.spawner() };
    own.register_body("refresh_installed_skills_registry", [&](const CommandCall& call) -> Result<OrderedJson> {
        seen.push_back(call.args.optional_text("defaultSourceTypeForNew"));
        return OrderedJson::array();
    });
    own.register_body("install_remote_skill", [&](const CommandCall& call) -> Result<OrderedJson> {
        seen.push_back(call.args.text("packageUrl") + "|" + call.args.optional_text("expectedVersion").value_or("-"));
        return OrderedJson(nullptr);
    });
    Answers answers;
    for (const char* payload : { R"({})", R"({"defaultSourceTypeForNew":null})", R"({"defaultSourceTypeForNew":"repo"})" })
        own.dispatch("refresh_installed_skills_registry", parse(payload), MAIN_PAGE, answers.reply());
    // This is a task command, so its body waits in the fixture's queue until run_all(). It is
    // dispatched last, which keeps its entry last in `seen`.
    own.dispatch("install_remote_skill", parse(R"({"packageUrl":"https://x/p.zip"})"), MAIN_PAGE, answers.reply());
    tasks.run_all();
    // Three registry calls and one install share this object: 3 + 1 = 4 answers.
    EXPECT_EQ(answers.count(), 4u);
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>> { std::nullopt, std::nullopt, "repo", "https://x/p.zip|-" }));
}

// A failure can leave a body in two ways. A returned Error keeps its own words, while an exception
// is caught and its what() text is placed behind the command's name.
TEST_F(Dispatch, BodiesGetTheCallingWindowAndTheirFailuresPassUnchanged)
{
    CommandDispatcher own { app, tasks.spawner() };
    own.register_body("uninstall_installed_skill", [](const CommandCall& call) -> Result<OrderedJson> {
        return Error("Skill " + call.args.text("skillCode") + " is not installed (window " + call.window_label + ")");
    });
    own.register_body("list_installed_skills", [](const CommandCall&) -> Result<OrderedJson> { throw std::runtime_error("disk on fire"); });
    Answers failed, thrown;
    // run_all() is not needed here: both are skills commands, and a dispatcher built without a
    // skills queue is expected to answer them before dispatch() returns.
    own.dispatch("uninstall_installed_skill", parse(R"({"skillCode":"pdf"})"), MAIN_PAGE, failed.reply());
    own.dispatch("list_installed_skills", Json::object(), MAIN_PAGE, thrown.reply());
    // The body's own message has no "error: " in front; that prefix marks a failed answer in the
    // recorded text.
    EXPECT_EQ(failed.only(), "error: Skill pdf is not installed (window main)");
    EXPECT_EQ(thrown.only(), "error: Command list_installed_skills failed unexpectedly: disk on fire");
}

TEST_F(Dispatch, TaskCommandsAnswerFromTheirTaskAndInlineOnesAtOnce)
{
    Answers inline_answer, task_answer;
    dispatcher.dispatch("greet", parse(R"({"name":"a"})"), MAIN_PAGE, inline_answer.reply());
    dispatcher.dispatch("set_always_on_top", parse(R"({"alwaysOnTop":true})"), MAIN_PAGE, task_answer.reply());
    // After the two dispatches the inline command has one answer, the task command has none, and
    // exactly one piece of work is waiting.
    EXPECT_EQ(inline_answer.count(), 1u);
    EXPECT_EQ(task_answer.count(), 0u);
    ASSERT_EQ(tasks.size(), 1u);
    tasks.run_all();
    EXPECT_EQ(task_answer.only(), "null");
    // Comparing the whole list shows that the window was asked once and with the value from the
    // payload.
    EXPECT_EQ(app.main_window.always_on_top_requests, std::vector<bool> { true });
}

TEST_F(Dispatch, QuitAnswersNullAndRequestsExitCodeZero)
{
    EXPECT_EQ(call("quit_application", Json::object()), "null");
    // One request with code 0 is expected; a repeated request would make the list longer and fail.
    EXPECT_EQ(app.exit_requests, std::vector<int> { 0 });
}

TEST_F(Dispatch, AlwaysOnTopFailuresCarryTheReason)
{
    // The three faults pile up, since none is cleared before the next. The second call has both a
    // failing window and no window, and the missing window is reported. In the third the ended
    // loop wins over both. The test thus also fixes the order in which the conditions are looked
    // at.
    app.main_window.m_fail_text = "the window is closed";
    EXPECT_EQ(call("set_always_on_top", parse(R"({"alwaysOnTop":false})")), "error: Failed to set always on top: the window is closed");
    app.has_window = false;
    EXPECT_EQ(call("set_always_on_top", parse(R"({"alwaysOnTop":false})")), "error: Failed to set always on top: window main not found");
    app.loop_ended = true;
    EXPECT_EQ(call("set_always_on_top", parse(R"({"alwaysOnTop":true})")),
        "error: Failed to set always on top: the event loop is no longer running");
}

TEST(DispatchOnWorkers, ALongTaskDoesNotHoldInlineCommands)
{
    FakeApp app;
    WorkerPool workers(2);
    // The lambda refers to the pool, which is declared first so that it is still there for as long
    // as the dispatcher can spawn.
    CommandDispatcher dispatcher { app, [&](std::function<void()> work) { workers.spawn(std::move(work)); } };
    register_shell_commands(dispatcher);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> task_thread;
    // The shell commands leave this name free; registering it a second time would throw. The body
    // may run once only, because a promise accepts a single value.
    dispatcher.register_body("setup_python_environment", [&](const CommandCall&) -> Result<OrderedJson> {
        task_thread.set_value(std::this_thread::get_id());
        // Keeps the worker busy until the test sets `release`, so the greeting below is certain to
        // be dispatched during a running task.
        released.wait();
        return OrderedJson("/python/bin/python3");
    });

    Answers task, greeting;
    dispatcher.dispatch("setup_python_environment", Json::object(), MAIN_PAGE, task.reply());
    // Taking the future after the dispatch is no race: a value set earlier by the worker stays in
    // the shared state.
    auto worker = task_thread.get_future();
    // Once this is ready the body has started. The limit turns a task that never starts into a
    // failed test instead of a get() that hangs.
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(worker.get(), std::this_thread::get_id());
    dispatcher.dispatch("greet", parse(R"({"name":"b"})"), MAIN_PAGE, greeting.reply());
    EXPECT_EQ(greeting.only(), "\"Hello, b! You've been greeted from the native side.\"");
    // The task was started first and still has no answer, so the greeting did not wait for it.
    EXPECT_EQ(task.count(), 0u);

    release.set_value();
    // Polls for at most 1000 * 10 ms = 10 s and stops as soon as the answer is there.
    for (int i = 0; i < 1000 && task.count() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(task.only(), "\"/python/bin/python3\"");
}

TEST(DispatchOnWorkers, SkillsCommandsLeaveTheCallerAndRunOneAfterAnotherInOrder)
{
    FakeApp app;
    WorkerPool workers(2);
    // One thread is what gives the order: a second skills command cannot start before the first
    // has returned. With two threads here, "list" could overtake the blocked preview.
    WorkerPool skills_queue(1);
    CommandDispatcher dispatcher { app, [&](std::function<void()> work) { workers.spawn(std::move(work)); },
        [&](std::function<void()> work) { skills_queue.spawn(std::move(work)); } };
    register_shell_commands(dispatcher);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Guards `order`, `running` and `most_at_once`, which the bodies change on pool threads.
    std::mutex mutex;
    std::vector<std::string> order;
    int running = 0;
    int most_at_once = 0;
    auto body = [&](std::string name, bool blocks) {
        // The name and the flag are copied because they are parameters of the outer lambda and are
        // gone when the command runs. The rest is captured by reference and lives in the test.
        return [&, name, blocks](const CommandCall&) -> Result<OrderedJson> {
            {
                // The lock ends with this block, before the wait. Held any longer, it would itself
                // keep other bodies from being counted and so hide an overlap.
                std::lock_guard lock(mutex);
                // Counted before the wait, so a "list" that started while "preview" was blocked
                // would raise `running` to 2 and be remembered in `most_at_once`.
                most_at_once = std::max(most_at_once, ++running);
            }
            if (blocks)
                released.wait(); // a slow validator
            std::lock_guard lock(mutex);
            order.push_back(name);
            --running;
            return OrderedJson(name);
        };
    };
    dispatcher.register_body("preview_skill_import", body("preview", true));
    dispatcher.register_body("list_installed_skills", body("list", false));
    dispatcher.register_body("set_installed_skill_status", body("status", false));

    Answers preview, list, status, greeting;
    dispatcher.dispatch("preview_skill_import", parse(R"({"sourcePath":"/x.zip"})"), MAIN_PAGE, preview.reply());
    dispatcher.dispatch("list_installed_skills", Json::object(), MAIN_PAGE, list.reply());
    dispatcher.dispatch("set_installed_skill_status", parse(R"({"skillCode":"a","nextStatus":"inactive"})"), MAIN_PAGE, status.reply());
    // The caller is free while the preview waits; the others wait behind it.
    dispatcher.dispatch("greet", parse(R"({"name":"c"})"), MAIN_PAGE, greeting.reply());
    EXPECT_EQ(greeting.count(), 1u);
    // Gives a command that wrongly ran beside the preview time to answer, so that the two zero
    // counts below mean something.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(status.count(), 0u);

    release.set_value();
    // The status command was dispatched last, so with one thread its answer means the other two
    // have been given already.
    for (int i = 0; i < 1000 && status.count() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(preview.only(), "\"preview\"");
    EXPECT_EQ(list.only(), "\"list\"");
    EXPECT_EQ(status.only(), "\"status\"");
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string> { "preview", "list", "status" }));
    EXPECT_EQ(most_at_once, 1);
}
