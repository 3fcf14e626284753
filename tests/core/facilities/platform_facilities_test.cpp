#include "facilities/facility_host.h"
#include "facility_calls.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumendesk;
using lumendesk::testing::error_text;
using lumendesk::testing::invoke_and_wait;
using lumendesk::testing::TempHome;

namespace {

// A keyring that can be switched between running, absent and failing.
class FakeSecretStore final : public SecretStore {
public:
    Status status = Status::Ok;
    std::map<std::string, std::string> entries;

    Outcome get(const std::string& name) override
    {
        if (status != Status::Ok)
            return { status, {}, "keyring locked" };
        auto found = entries.find(name);
        return { Status::Ok, found == entries.end() ? std::nullopt : std::optional(found->second), {} };
    }
    Outcome set(const std::string& name, const std::string& value) override
    {
        if (status != Status::Ok)
            return { status, {}, "keyring locked" };
        entries[name] = value;
        return {};
    }
    Outcome remove(const std::string& name) override
    {
        if (status != Status::Ok)
            return { status, {}, "keyring locked" };
        entries.erase(name);
        return {};
    }
};

class FakeDialogs final : public DialogService {
public:
    std::vector<std::filesystem::path> chosen;
    bool accepted = true;
    OpenDialogOptions last_open;
    MessageDialogOptions last_message;

    void open(OpenDialogOptions options, std::function<void(std::vector<std::filesystem::path>)> done) override
    {
        last_open = options;
        done(chosen);
    }
    void save(SaveDialogOptions, std::function<void(std::optional<std::filesystem::path>)> done) override
    {
        done(chosen.empty() ? std::nullopt : std::optional(chosen.front()));
    }
    void message(MessageDialogOptions options, std::function<void(bool)> done) override
    {
        last_message = options;
        done(accepted);
    }
};

class FakeLinks final : public LinkOpener {
public:
    std::vector<std::string> opened;
    void open_uri(std::string uri, std::function<void(VoidResult)> done) override
    {
        opened.push_back(uri);
        done({});
    }
    void reveal(std::filesystem::path item, std::function<void(VoidResult)> done) override
    {
        opened.push_back("reveal:" + item.native());
        done({});
    }
};

} // namespace

TEST(SecretsFacility, PersistsInTheKeyringOrKeepsTheSessionCopyWithoutOne)
{
    TempHome home;
    FakeSecretStore store;
    PlatformServices services;
    services.secrets = &store;
    auto host = make_facility_host(services);
    auto secrets = [&](const char* command, Json args) { return invoke_and_wait(*host, std::string("plugin:secrets|") + command, args); };

    auto stored = secrets("set", { { "name", "nyOrvaneSession" }, { "value", "token-1" } });
    ASSERT_TRUE(stored.has_value()) << error_text(stored);
    EXPECT_EQ((*stored)["persistent"], true);
    EXPECT_EQ(store.entries["nyOrvaneSession"], "token-1");
    EXPECT_EQ(*secrets("get", { { "name", "nyOrvaneSession" } }), "token-1");
    EXPECT_TRUE(secrets("get", { { "name", "nyOrvaneBootstrap" } })->is_null());

    store.status = SecretStore::Status::Unavailable;
    auto session_only = secrets("set", { { "name", "nyOrvaneBootstrap" }, { "value", "keys" } });
    ASSERT_TRUE(session_only.has_value()) << error_text(session_only);
    EXPECT_EQ((*session_only)["persistent"], false);
    EXPECT_EQ(*secrets("get", { { "name", "nyOrvaneBootstrap" } }), "keys");
    ASSERT_TRUE(secrets("delete", { { "name", "nyOrvaneBootstrap" } }).has_value());
    EXPECT_TRUE(secrets("get", { { "name", "nyOrvaneBootstrap" } })->is_null());

    store.status = SecretStore::Status::Failed;
    auto failed = secrets("set", { { "name", "nyOrvaneSession" }, { "value", "token-2" } });
    EXPECT_EQ(error_text(failed), "Failed to store the protected entry nyOrvaneSession: keyring locked");
    EXPECT_EQ(error_text(secrets("set", { { "name", "" }, { "value", "x" } })),
        "invalid args `name` for command `plugin:secrets|set`: expected a name of 1 to 256 characters");
}

TEST(DialogAndOpenerFacilities, AnswerInTheirShapesAndKeepToTheScopes)
{
    TempHome home;
    FakeDialogs dialogs;
    FakeLinks links;
    PlatformServices services;
    services.dialogs = &dialogs;
    services.links = &links;
    auto host = make_facility_host(services);

    dialogs.chosen = { "/home/u/skill.zip" };
    auto one = invoke_and_wait(*host, "plugin:dialog|open",
        { { "title", "选择技能 ZIP" }, { "multiple", false }, { "filters", { { { "name", "Zip Archive" }, { "extensions", { "zip" } } } } } });
    ASSERT_TRUE(one.has_value()) << error_text(one);
    EXPECT_EQ(*one, "/home/u/skill.zip");
    ASSERT_EQ(dialogs.last_open.filters.size(), 1u);
    EXPECT_EQ(dialogs.last_open.filters[0].extensions, std::vector<std::string> { "zip" });

    dialogs.chosen = { "/a", "/b" };
    EXPECT_EQ(invoke_and_wait(*host, "plugin:dialog|open", { { "multiple", true } })->size(), 2u);
    dialogs.chosen.clear();
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:dialog|save", { { "defaultPath", "backup.json" } })->is_null());

    dialogs.accepted = false;
    EXPECT_EQ(*invoke_and_wait(*host, "plugin:dialog|ask", { { "message", "覆盖吗？" }, { "kind", "warning" }, { "okLabel", "覆盖" } }), false);
    EXPECT_EQ(dialogs.last_message.buttons, MessageButtons::YesNo);
    EXPECT_EQ(dialogs.last_message.ok_label, std::optional<std::string>("覆盖"));
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:dialog|message", { { "message", "done" } })->is_null());

    EXPECT_TRUE(invoke_and_wait(*host, "plugin:opener|open_url", { { "url", "mailto:help@example.com" } }).has_value());
    EXPECT_EQ(error_text(invoke_and_wait(*host, "plugin:opener|open_url", { { "url", "file:///etc/passwd" } })),
        "url not allowed on the configured scope: file:///etc/passwd");
    auto inside = (home.path() / "report.docx").native();
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:opener|reveal_item_in_dir", { { "path", inside } }).has_value());
    EXPECT_EQ(error_text(invoke_and_wait(*host, "plugin:opener|reveal_item_in_dir", { { "path", "/etc/passwd" } })), "forbidden path: /etc/passwd");
    EXPECT_EQ(error_text(invoke_and_wait(*host, "plugin:opener|open_path", { { "path", inside } })), "Command plugin:opener|open_path not allowed by ACL");
    ASSERT_EQ(links.opened.size(), 2u);
    EXPECT_EQ(links.opened[0], "mailto:help@example.com");
}
