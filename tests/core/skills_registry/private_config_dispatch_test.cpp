// The bodies as the page reaches them: registered with the dispatch, named
// arguments read from the payload.

#include "common/paths.h"
#include "dispatch/dispatcher.h"
#include "dispatch/private_config_registration.h"
#include "dispatch/python_registration.h"
#include "skills_registry/private_config_fixture.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

using namespace lumendesk;
using namespace lumendesk::testing;

namespace fs = std::filesystem;

// Commands run as queued tasks against one skill, and each step builds on the files left by the
// one before.
TEST(PrivateConfigDispatch, RegisteredBodiesAnswerThroughTheDispatch)
{
    TempHome home;
    ConfiguredSkill keys(home, "keys", keys_metadata());
    keys.write_form(KEYS_FORM);
    write_registry(skill_paths(home.path()), { keys.entry });

    FakeApp app;
    std::deque<std::function<void()>> tasks;
    // Work is only queued here and runs when call drains the list, so the test needs no threads
    // and the steps stay in order.
    CommandDispatcher dispatcher(app, [&](std::function<void()> work) { tasks.push_back(std::move(work)); });
    std::vector<fs::path> opened;
    register_private_config_commands(dispatcher, [&](const fs::path& path) -> VoidResult {
        opened.push_back(path);
        return {};
    });
    register_python_commands(dispatcher);

    // Dispatches one command and runs its work to the end before returning, so the next call sees
    // its effects on disk. A fresh Answers for each call keeps replies apart.
    auto call = [&](std::string_view name, const char* payload) {
        Answers answers;
        EXPECT_EQ(dispatcher.dispatch(name, Json::parse(payload), { "main", "lumendesk://localhost/" }, answers.reply()),
                  DispatchOutcome::Handled);
        while (!tasks.empty()) {
            // Moved out and popped before it runs, so work that queues further tasks cannot
            // disturb the entry in use; the loop then picks those up as well.
            auto work = std::move(tasks.front());
            tasks.pop_front();
            work();
        }
        // A failure comes back as the JSON string "error: <text>".
        std::string answer = answers.only();
        return answer.rfind("error: ", 0) == 0 ? Json(answer) : Json::parse(answer);
    };

    EXPECT_EQ(call("get_installed_skill_private_config_status", R"({"skillCode":"keys"})")["status"], "missing");
    // No template was written, so this init has nothing to copy. The config.json opened further
    // down comes from the save.
    EXPECT_EQ(call("init_installed_skill_private_config", R"({"skillCode":"keys"})")["skillCode"], "keys");
    EXPECT_EQ(call("get_installed_skill_private_config_form", R"({"skillCode":"keys"})")["title"], "Keys");
    Json saved = call("save_installed_skill_private_config_form",
                      R"({"skillCode":"keys","values":[{"file":"config.json","path":"api.key","value":"sk-9"}]})");
    EXPECT_EQ(saved["privateConfig"]["status"], "ready") << saved.dump();
    EXPECT_EQ(call("open_installed_skill_private_config", R"({"skillCode":"keys"})"), (keys.storage / "config.json").native());
    EXPECT_EQ(opened, std::vector<fs::path> { keys.storage / "config.json" });
    EXPECT_EQ(call("get_installed_skill_private_config_status", R"({"skillCode":"nope"})"), "error: Skill not found: nope");

    // No interpreter lies at this path beside the test binary. The first command still answers
    // with the path, while the setup command checks it and fails.
    auto python = (*executable_dir() / "resources" / "python" / "bin" / "python3").native();
    EXPECT_EQ(call("get_python_path", "{}"), python);
    EXPECT_EQ(call("setup_python_environment", "{}"),
              "error: Python environment verification failed: Python executable not found at " + python);
}
