/*
 * Runs the secrets, dialog, opener and some file commands through a FacilityHost whose platform
 * services are in-memory fakes. A test sets the fakes' fields, puts their addresses into
 * PlatformServices, builds the host and sends commands, then checks the answer and what the fake
 * was asked. The dialog and link fakes call done before they return, so no event loop is needed.
 * Fakes are declared before the host so that they outlive it. In the last test state carries over
 * between commands: a path chosen in a dialog opens that path to later file commands.
 */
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
    // With a value other than Ok, get, set and remove return it with "keyring locked" and leave
    // the entries as they are.
    Status status = Status::Ok;
    std::map<std::string, std::string> entries;

    Outcome get(const std::string& name) override
    {
        if (status != Status::Ok)
            return { status, {}, "keyring locked" };
        auto found = entries.find(name);
        // A name that is not there is Ok without a value, which keeps a missing entry apart from a
        // keyring that fails.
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
        // Erasing a name that is not there does nothing and is still reported like a removal that
        // found one.
        entries.erase(name);
        return {};
    }
};

class FakeDialogs final : public DialogService {
public:
    // What the next open or save dialog answers; leaving it empty plays a cancelled dialog.
    std::vector<std::filesystem::path> chosen;
    bool accepted = true;
    OpenDialogOptions last_open;
    SaveDialogOptions last_save;
    MessageDialogOptions last_message;

    void open(OpenDialogOptions options, std::function<void(std::vector<std::filesystem::path>)> done) override
    {
        last_open = options;
        done(chosen);
    }
    void save(SaveDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done) override
    {
        last_save = options;
        // A save dialog yields one path at most, so further entries in chosen are ignored here.
        done(chosen.empty() ? std::nullopt : std::optional(chosen.front()));
    }
    void message(MessageDialogOptions options, std::function<void(bool)> done) override
    {
        last_message = options;
        done(accepted);
    }
};

// Notes both kinds of request in one list, reveals with a "reveal:" prefix, so a test can check
// their number and order.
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
    // An entry that was never stored is a successful answer of null, not an error.
    EXPECT_TRUE(secrets("get", { { "name", "nyOrvaneBootstrap" } })->is_null());

    // Without a keyring, set still succeeds but says the value is not persistent. The fake stores
    // nothing in this state, so the "keys" read back below can only come from the host's own copy.
    store.status = SecretStore::Status::Unavailable;
    auto session_only = secrets("set", { { "name", "nyOrvaneBootstrap" }, { "value", "keys" } });
    ASSERT_TRUE(session_only.has_value()) << error_text(session_only);
    EXPECT_EQ((*session_only)["persistent"], false);
    EXPECT_EQ(*secrets("get", { { "name", "nyOrvaneBootstrap" } }), "keys");
    // Deleting has to drop the host's copy as well, or the next get would still find it.
    ASSERT_TRUE(secrets("delete", { { "name", "nyOrvaneBootstrap" } }).has_value());
    EXPECT_TRUE(secrets("get", { { "name", "nyOrvaneBootstrap" } })->is_null());

    // Failed is treated unlike Unavailable: the keyring exists but refuses, so the caller gets an
    // error and no session copy is offered in its place.
    store.status = SecretStore::Status::Failed;
    auto failed = secrets("set", { { "name", "nyOrvaneSession" }, { "value", "token-2" } });
    EXPECT_EQ(error_text(failed), "Failed to store the protected entry nyOrvaneSession: keyring locked");
    // The store is still failing, yet the message is about the name: an empty name is turned down
    // before the keyring's state matters.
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
    // With multiple off the answer is a bare string; with it on, as below, it is a list.
    EXPECT_EQ(*one, "/home/u/skill.zip");
    ASSERT_EQ(dialogs.last_open.filters.size(), 1u);
    EXPECT_EQ(dialogs.last_open.filters[0].extensions, std::vector<std::string> { "zip" });

    dialogs.chosen = { "/a", "/b" };
    EXPECT_EQ(invoke_and_wait(*host, "plugin:dialog|open", { { "multiple", true } })->size(), 2u);
    // An empty choice makes the fake's save answer without a path, which reaches the page as null.
    dialogs.chosen.clear();
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:dialog|save", { { "defaultPath", "backup.json" } })->is_null());

    dialogs.accepted = false;
    EXPECT_EQ(*invoke_and_wait(*host, "plugin:dialog|ask", { { "message", "覆盖吗？" }, { "kind", "warning" }, { "okLabel", "覆盖" } }), false);
    EXPECT_EQ(dialogs.last_message.buttons, MessageButtons::YesNo);
    EXPECT_EQ(dialogs.last_message.ok_label, std::optional<std::string>("覆盖"));
    // accepted is still false here, but a plain message has no choice to report and answers null.
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:dialog|message", { { "message", "done" } })->is_null());

    EXPECT_TRUE(invoke_and_wait(*host, "plugin:opener|open_url", { { "url", "mailto:help@example.com" } }).has_value());
    EXPECT_EQ(error_text(invoke_and_wait(*host, "plugin:opener|open_url", { { "url", "file:///etc/passwd" } })),
        "url not allowed on the configured scope: file:///etc/passwd");
    auto inside = (home.path() / "report.docx").native();
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:opener|reveal_item_in_dir", { { "path", inside } }).has_value());
    EXPECT_EQ(error_text(invoke_and_wait(*host, "plugin:opener|reveal_item_in_dir", { { "path", "/etc/passwd" } })), "forbidden path: /etc/passwd");
    // The path itself lies inside the scope; the refusal is for the command, hence the different
    // wording.
    EXPECT_EQ(error_text(invoke_and_wait(*host, "plugin:opener|open_path", { { "path", inside } })), "Command plugin:opener|open_path not allowed by ACL");
    // Two entries, the mail address and the reveal: the three refused requests never reached the
    // opener.
    ASSERT_EQ(links.opened.size(), 2u);
    EXPECT_EQ(links.opened[0], "mailto:help@example.com");
}

TEST(DialogFacility, APathChosenInItsDialogsIsAdmittedAloneAndTheyStartAtHome)
{
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the X characters, so it needs a buffer it may change, not
    // a literal.
    std::string pattern = (fs::temp_directory_path() / "lumendesk-outside-XXXXXX").native();
    // Made while TMPDIR still has its old value, which puts it outside the temporary folder set up
    // below.
    const fs::path outside = fs::weakly_canonical(fs::path(mkdtemp(pattern.data())));
    TempHome home;
    const char* old_tmpdir = std::getenv("TMPDIR");
    // Copied at once, because setenv may invalidate the pointer from getenv. An unset variable is
    // kept apart from an empty one, so it can be unset again at the end.
    const std::optional<std::string> saved_tmpdir = old_tmpdir ? std::optional<std::string>(old_tmpdir) : std::nullopt;
    fs::create_directories(home.path() / "tmp");
    // The temporary folder is within the file scope. Moving it into the home leaves the outside
    // folder truly outside; otherwise every refusal below would turn into a success. It is set
    // before the host is built, so the host cannot have read the old value.
    setenv("TMPDIR", (home.path() / "tmp").c_str(), 1);
    lumendesk::testing::write_file(outside / "notes.txt", "picked");
    lumendesk::testing::write_file(outside / "other.txt", "not picked");
    fs::create_directory(outside / "folder");
    lumendesk::testing::write_file(outside / "folder" / "inside.txt", "below the folder");

    FakeDialogs dialogs;
    PlatformServices services;
    services.dialogs = &dialogs;
    auto host = make_facility_host(services);
    const std::string backup = (outside / "backup.json").native();
    auto write = [&](const std::string& path) { return invoke_and_wait(*host, "plugin:fs|write_text_file", { { "path", path }, { "contents", "{}" } }); };
    auto read = [&](const fs::path& path) { return invoke_and_wait(*host, "plugin:fs|read_text_file", { { "path", path.native() } }); };

    // Refused before the dialog, which proves that the later success comes from the choice.
    EXPECT_EQ(error_text(write(backup)), "forbidden path: " + backup);
    dialogs.chosen = { backup };
    ASSERT_EQ(*invoke_and_wait(*host, "plugin:dialog|save", { { "defaultPath", "backup.json" } }), backup);
    // A bare file name as default is placed in the home folder before the dialog sees it.
    EXPECT_EQ(dialogs.last_save.default_path, std::optional(home.path() / "backup.json"));
    EXPECT_TRUE(write(backup).has_value()) << error_text(write(backup));
    EXPECT_EQ(lumendesk::testing::read_file(outside / "backup.json"), "{}");
    // The choice admits that path and nothing beside or below it.
    const std::string beside = (outside / "backup.json.tmp").native();
    EXPECT_EQ(error_text(write(beside)), "forbidden path: " + beside);
    EXPECT_EQ(error_text(read(outside / "other.txt")), "forbidden path: " + (outside / "other.txt").native());

    dialogs.chosen = { outside / "notes.txt", outside / "folder" };
    ASSERT_EQ(invoke_and_wait(*host, "plugin:dialog|open", { { "multiple", true } })->size(), 2u);
    EXPECT_EQ(dialogs.last_open.default_path, std::nullopt) << "a file dialog starts on the recent files";
    // This folder dialog is answered as cancelled. The earlier choices survive it, as the read of
    // notes.txt below shows.
    dialogs.chosen.clear();
    ASSERT_TRUE(invoke_and_wait(*host, "plugin:dialog|open", { { "directory", true } }).has_value());
    EXPECT_EQ(dialogs.last_open.default_path, std::optional(home.path()));
    EXPECT_EQ(*read(outside / "notes.txt"), "picked");
    // Choosing a folder allows listing it, but a file inside it stays refused by the next check.
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:fs|read_dir", { { "path", (outside / "folder").native() } }).has_value());
    EXPECT_EQ(error_text(read(outside / "folder" / "inside.txt")), "forbidden path: " + (outside / "folder" / "inside.txt").native());
    // A cancelled dialog admits nothing.
    EXPECT_TRUE(invoke_and_wait(*host, "plugin:dialog|open", Json::object())->is_null());
    EXPECT_EQ(error_text(read(outside / "other.txt")), "forbidden path: " + (outside / "other.txt").native());

    // The environment belongs to the whole process, so tests that run later would otherwise keep
    // using a folder in this test's home.
    if (saved_tmpdir)
        setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else
        unsetenv("TMPDIR");
    // The overload with an error code does not throw, so a failed clean-up cannot fail the test.
    std::error_code ec;
    fs::remove_all(outside, ec);
}
