/*
 * Tries the secret store in two settings: with a bus address where nothing listens, set and get
 * must report Unavailable; with a private bus and an unlocked keyring, an entry must be readable
 * and removable through other store objects. DBUS_SESSION_BUS_ADDRESS selects the setting and is
 * therefore set before a store is made. The keyring object has to live as long as the stores are
 * used, because its destructor ends the bus.
 */
#include "platform/secret_store_linux.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace lumendesk;
using Status = SecretStore::Status;

namespace {

bool have_program(const char* name)
{
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Returns one line without its line ending, or an empty string at end of input.
std::string read_line(FILE* stream)
{
    char buffer[4096];
    if (!std::fgets(buffer, sizeof buffer, stream))
        return {};
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// A session bus of the test's own, with an unlocked keyring daemon on it,
// both living in the temporary home folder.
class PrivateKeyring {
public:
    PrivateKeyring()
    {
        FILE* bus = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!bus)
            return;
        // The daemon prints its address and then its pid on the same stream, so the order of the
        // two reads matters. A missing pid line becomes 0 through atoi and is refused below.
        m_address = read_line(bus);
        m_bus_pid = std::atoi(read_line(bus).c_str());
        pclose(bus);
        if (m_address.empty() || m_bus_pid <= 0)
            return;
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        unsetenv("DISPLAY");
        if (std::system("printf test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1") != 0)
            return;
        // The daemon forks before it owns its name on the bus.
        for (int attempt = 0; attempt < 50 && !m_ready; ++attempt) {
            // The exit status is that of grep, the last command in the pipe, so it is 0 only when
            // the reply says that the name has an owner.
            m_ready = std::system("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                  "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'") == 0;
            if (!m_ready)
                usleep(100 * 1000);
        }
    }
    ~PrivateKeyring()
    {
        // The keyring daemon leaves with its bus.
        if (m_bus_pid > 0)
            kill(m_bus_pid, SIGTERM);
    }
    bool ready() const { return m_ready; }

private:
    std::string m_address;
    // Stays 0 until a bus has reported its pid. The destructor tests for this because kill with
    // pid 0 would signal the test's own process group.
    int m_bus_pid = 0;
    bool m_ready = false;
};

} // namespace

TEST(LinuxSecretStore, WithoutASecretServiceNothingPersists)
{
    lumendesk::testing::TempHome home;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.path() / "no-bus").native()).c_str(), 1);
    unsetenv("DISPLAY");
    auto store = make_linux_secret_store();
    EXPECT_EQ(store->set("probe", "value").status, Status::Unavailable);
    EXPECT_EQ(store->get("probe").status, Status::Unavailable);
}

TEST(LinuxSecretStore, EntriesOutliveTheStoreThatWroteThem)
{
    if (!have_program("dbus-daemon") || !have_program("gnome-keyring-daemon") || !have_program("dbus-send"))
        GTEST_SKIP() << "no dbus-daemon, dbus-send or gnome-keyring-daemon on this machine";
    lumendesk::testing::TempHome home;
    PrivateKeyring keyring;
    if (!keyring.ready())
        GTEST_SKIP() << "the keyring daemon did not start";

    {
        // The writer is destroyed at the end of this block, so the value read afterwards cannot
        // come from its memory.
        auto writer = make_linux_secret_store();
        auto stored = writer->set("nyOrvaneSession", "{\"token\":\"t-1\"}");
        ASSERT_EQ(stored.status, Status::Ok) << stored.error;
    }
    auto reader = make_linux_secret_store();
    auto read = reader->get("nyOrvaneSession");
    ASSERT_EQ(read.status, Status::Ok) << read.error;
    EXPECT_EQ(read.value, std::optional<std::string>("{\"token\":\"t-1\"}"));
    EXPECT_FALSE(reader->get("nyOrvaneBootstrap").value.has_value());

    ASSERT_EQ(reader->remove("nyOrvaneSession").status, Status::Ok);
    // A fresh store confirms that the entry is gone from the keyring and not just from the
    // reader's view.
    EXPECT_FALSE(make_linux_secret_store()->get("nyOrvaneSession").value.has_value());
}
