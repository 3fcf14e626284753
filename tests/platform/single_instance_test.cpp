/*
 * Plays several program starts inside one test process and checks which of them becomes the first
 * instance and what that one hears of the others. A start goes through claim_ok on a folder in a
 * temporary home; where messages matter, the first instance listens with a callback that fills a
 * StartInbox, and the test waits on that inbox with a time limit. Raw sockets and a hand-held lock
 * file produce the cases a normal claim cannot. The last test covers the choice of the folder
 * itself.
 */
#include "common/paths.h"
#include "platform/single_instance.h"
#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

extern char** environ;

namespace lumendesk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Collects the starts a first instance is told about.
class StartInbox {
public:
    // Locked because the callback may run on another thread than the test that waits.
    void put(SecondStart start)
    {
        std::lock_guard lock(m_mutex);
        m_starts.push_back(std::move(start));
        m_changed.notify_all();
    }

    // The index counts from zero, so wait_for(0, 5s) returns as soon as one start is there. The
    // predicate makes the access below valid, and the result is a copy that stays good after the
    // lock is gone.
    std::optional<SecondStart> wait_for(std::size_t index, std::chrono::milliseconds bound)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, bound, [&] { return m_starts.size() > index; }))
            return std::nullopt;
        return m_starts[index];
    }

    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_starts.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SecondStart> m_starts;
};

// Uses EXPECT because ASSERT can only leave a function that returns void. A failed claim therefore
// comes back as null, and the caller has to check it. The caller must also keep the pointer, since
// destroying a first instance gives up its role.
std::unique_ptr<SingleInstance> claim_ok(const std::filesystem::path& folder, SecondStart start = {})
{
    auto claimed = SingleInstance::claim(folder, start);
    EXPECT_TRUE(claimed) << (claimed ? "" : claimed.error().message());
    return claimed ? std::move(*claimed) : nullptr;
}

// Connects to the socket directly and sends raw bytes.
void send_raw(const std::filesystem::path& socket_path, const std::string& bytes)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copies one byte less than the array holds, so the zero from the initialisation above still
    // ends the path.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

const std::filesystem::path SOCKET_NAME = "com.quorvanta.lumendesk.sock";

TEST(SingleInstance, SecondStartHandsItsCommandLineToTheFirstAndEnds)
{
    testing::TempHome home;
    StartInbox inbox;
    auto first = claim_ok(home.path());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->role(), InstanceRole::First);
    // The callback refers to the inbox, which is declared before the instance and so is destroyed
    // after it.
    first->listen([&](SecondStart start) { inbox.put(std::move(start)); });

    auto second = claim_ok(home.path(), { { "lumendesk", "--open", "论文.pdf" }, "/srv/research/papers" });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->role(), InstanceRole::Second);
    auto told = inbox.wait_for(0, 5s);
    ASSERT_TRUE(told);
    EXPECT_THAT(told->args, ElementsAre("lumendesk", "--open", "论文.pdf"));
    EXPECT_EQ(told->cwd, "/srv/research/papers");

    struct stat info {};
    ASSERT_EQ(::stat((home.path() / SOCKET_NAME).c_str(), &info), 0);
    // st_mode carries the file type too; the mask leaves the permission bits, which must allow
    // reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SingleInstance, StartsBeforeListeningWaitAndGarbageIsIgnored)
{
    testing::TempHome home;
    StartInbox inbox;
    auto first = claim_ok(home.path());
    ASSERT_TRUE(first);
    // Two kinds of bad message: one that does not parse, and one that is valid JSON but has a
    // number where an argument string belongs. Both are sent before the real start and before
    // anybody listens.
    send_raw(home.path() / SOCKET_NAME, "not json\n");
    send_raw(home.path() / SOCKET_NAME, "{\"args\":[1],\"cwd\":\"/\"}\n");
    // This claim has to return although the first instance does not listen yet; otherwise the test
    // would never reach listen below.
    auto second = claim_ok(home.path(), { { "again" }, "/" });
    ASSERT_EQ(second->role(), InstanceRole::Second);

    first->listen([&](SecondStart start) { inbox.put(std::move(start)); });
    auto told = inbox.wait_for(0, 5s);
    ASSERT_TRUE(told);
    EXPECT_THAT(told->args, ElementsAre("again"));
    // Gives a wrongly accepted message time to arrive, which would raise the count above 1.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(inbox.count(), 1u);
}

TEST(SingleInstance, EndedFirstInstanceFreesTheLockEvenWithItsChildStillRunning)
{
    testing::TempHome home;
    auto first = claim_ok(home.path());
    ASSERT_EQ(first->role(), InstanceRole::First);

    // A child started by the first instance (like the local API server)
    // must not inherit the lock.
    pid_t child = 0;
    const char* argv[] = { "/bin/sleep", "5", nullptr };
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The child sleeps for 5 seconds, so it is still alive at the next claim. An flock lock lasts
    // until every descriptor of its open file is closed, so a copy inherited by the child would
    // keep it held after this reset.
    first.reset();

    auto next = claim_ok(home.path());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->role(), InstanceRole::First);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(SingleInstance, StartDuringTheFirstInstancesExitBecomesTheFirstInstance)
{
    testing::TempHome home;
    // A holder of the lock without a socket: an instance on its way out.
    const int held = ::open((home.path() / "com.quorvanta.lumendesk.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The lock belongs to this open of the file, not to the process, so a claim that opens the
    // file again meets it as if another program held it.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::thread release([held] {
        std::this_thread::sleep_for(300ms);
        ::close(held);
    });

    // For about 300 ms neither role can be had: the lock is taken and there is no socket to hand
    // the start to. The claim must keep trying until the thread closes the descriptor.
    auto claimed = claim_ok(home.path());
    // Joined before the assertion, because a failed ASSERT returns at once and destroying a
    // joinable thread ends the whole program.
    release.join();
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->role(), InstanceRole::First);
}

TEST(SingleInstance, StartsFromAnotherUserAreNotDelivered)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    testing::TempHome home;
    StartInbox inbox;
    auto first = claim_ok(home.path());
    first->listen([&](SecondStart start) { inbox.put(std::move(start)); });
    // Open the way on purpose so only the peer check stands in between.
    ::chmod(home.path().c_str(), 0755);
    ::chmod((home.path() / SOCKET_NAME).c_str(), 0666);

    // The child leaves through _exit on each path, so it runs no destructors of the test; its copy
    // of the temporary home must not clean up what the parent still uses.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0)
            ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (home.path() / SOCKET_NAME).c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        // An array, so that sizeof minus one gives the length without the closing zero.
        const char message[] = "{\"args\":[\"intruder\"],\"cwd\":\"/\"}\n";
        ::send(fd, message, sizeof message - 1, MSG_NOSIGNAL);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Code 2 means the user could not be changed and 3 that the connection failed. Only 0 shows
    // that the other user really got as far as the socket.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // Claimed after the child has ended, so a delivered message of the other user would normally
    // come first and fail the check on index 0.
    auto ours = claim_ok(home.path(), { { "ours" }, "/" });
    auto told = inbox.wait_for(0, 5s);
    ASSERT_TRUE(told);
    EXPECT_THAT(told->args, ElementsAre("ours"));
    EXPECT_EQ(inbox.count(), 1u);
}

TEST(SingleInstanceFolder, UsesThePrivateRuntimeFolderElseOurTemporaryFolder)
{
    testing::TempHome home;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the setenv below may invalidate the pointer from getenv. An empty optional
    // records that the variable was not set, so the end can unset it again.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    const auto runtime = home.path() / "run";
    std::filesystem::create_directory(runtime);

    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto folder = single_instance_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, runtime);

    ::chmod(runtime.c_str(), 0755);
    // The same folder, now open to group and others at 0755, must be passed over although the
    // variable still names it.
    folder = single_instance_folder();
    ASSERT_TRUE(folder);
    EXPECT_NE(*folder, runtime);
    EXPECT_EQ(*folder, user_temp_dir().value());

    if (previous)
        ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace lumendesk
