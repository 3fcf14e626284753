/*
 * Decides by a file lock whether this process is the first instance, and carries later starts to
 * that one over a Unix socket. claim() tries the lock: the process that gets it binds the socket
 * and becomes a FirstInstance, while another connects, sends one JSON line and becomes a
 * SecondInstance. The first instance serves its peers one after the other on a thread of its own,
 * which a pipe wakes at shutdown. The socket file may be created or removed only while the lock is
 * held, because all instances share its path.
 */
#include "platform/single_instance.h"

#include "common/json_text.h"
#include "common/paths.h"
#include "common/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace lumendesk {

using Fd = UniqueFd;

namespace {

constexpr std::string_view LOCK_NAME = "com.quorvanta.lumendesk.lock";
constexpr std::string_view SOCKET_NAME = "com.quorvanta.lumendesk.sock";
// A start message is a short JSON line; anything longer is not ours.
constexpr std::size_t MAX_MESSAGE = 64 * 1024;
constexpr int READ_TIMEOUT_MS = 2000;
// How long a later start keeps trying while the lock holder has no socket
// (it is starting, or ending) before it gives up.
constexpr auto CONNECT_PATIENCE = std::chrono::seconds(3);

std::string system_error(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The terminating zero must fit as well: with the 108 bytes Linux gives sun_path, 107
    // characters pass and 108 are refused.
    if (text.size() >= sizeof address.sun_path)
        return Error("Socket path is too long: " + path_text(path));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The uid comes from the kernel, not from anything the peer sends. Both sides ask: the later start
// before it sends its command line, the first instance before it reads one. A failed query counts
// as another user.
bool peer_is_this_user(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

// send() may take only part of the bytes, so the rest is offered again until none remain.
// MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the process.
bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads one message line within the time limit; none when the peer sends
// too much, too slowly or nothing, or when `wake` says we are ending.
std::optional<std::string> read_message(int fd, int wake)
{
    std::string message;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(READ_TIMEOUT_MS);
    char buffer[4096];
    while (true) {
        // The limit covers the whole message, not each read: a peer sending one byte at a time
        // still gets 2 seconds in total, as each round waits only for what is left.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd waits[2] = { { fd, POLLIN, 0 }, { wake, POLLIN, 0 } };
        const int ready = ::poll(waits, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // The wake pipe is polled but not read, so its byte stays there and ends the next poll in
        // serve() too.
        if (ready <= 0 || waits[1].revents != 0)
            return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        // A peer that closes without a newline still has its text returned, even an empty one;
        // parse_message() then rejects what is not a full message.
        if (n == 0)
            return message;
        message.append(buffer, static_cast<std::size_t>(n));
        if (const auto end = message.find('\n'); end != std::string::npos)
            return message.substr(0, end);
        // Tested after the newline search, so a line completed by the latest read is accepted even
        // if that read took the total past the limit.
        if (message.size() > MAX_MESSAGE)
            return std::nullopt;
    }
}

// One argument that is not a string rejects the whole message, so the handler does not get a
// shortened command line.
std::optional<SecondStart> parse_message(const std::string& line)
{
    // With false as the last argument, bad JSON gives a discarded value instead of an exception,
    // and is_object() turns it away. contains() comes before each lookup because the const
    // operator[] requires the key to exist.
    const Json value = Json::parse(line, nullptr, false);
    if (!value.is_object() || !value.contains("args") || !value["args"].is_array() || !value.contains("cwd") || !value["cwd"].is_string())
        return std::nullopt;
    SecondStart start;
    for (const Json& arg : value["args"]) {
        if (!arg.is_string())
            return std::nullopt;
        start.args.push_back(arg.get<std::string>());
    }
    start.cwd = value["cwd"].get<std::string>();
    return start;
}

// JSON strings must be UTF-8, while Linux arguments and paths can hold other bytes, so each text
// goes through lossy_utf8 first. The final newline lets read_message() return without waiting for
// the peer to close; newlines inside the texts are escaped by JSON.
std::string message_for(const SecondStart& start)
{
    Json value = Json::object();
    value["args"] = Json::array();
    for (const std::string& arg : start.args)
        value["args"].push_back(lossy_utf8(arg));
    value["cwd"] = lossy_utf8(start.cwd);
    return json_compact(value) + "\n";
}

// NotListening is the one result that claim() tries again; Failed ends the attempts just as Yes
// does.
enum class Notified { Yes, NotListening, Failed };

// One attempt to tell the first instance about this start.
Notified notify_first_instance(const sockaddr_un& address, const SecondStart& start)
{
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return Notified::Failed;
    // ENOENT means there is no socket file, ECONNREFUSED that nobody listens on it. Both can occur
    // briefly while the lock holder starts or ends.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno == ENOENT || errno == ECONNREFUSED ? Notified::NotListening : Notified::Failed;
    if (!peer_is_this_user(fd.get()))
        return Notified::Failed;
    // Yes says only that the bytes were sent; the first instance does not reply.
    return write_all(fd.get(), message_for(start)) ? Notified::Yes : Notified::Failed;
}

class SecondInstance final : public SingleInstance {
public:
    InstanceRole role() const override { return InstanceRole::Second; }
    void listen(std::function<void(SecondStart)>) override {}
};

class FirstInstance final : public SingleInstance {
public:
    FirstInstance(Fd lock, Fd listener, Fd wake_read, Fd wake_write, std::filesystem::path socket_path)
        : m_lock(std::move(lock))
        , m_listener(std::move(listener))
        , m_wake_read(std::move(wake_read))
        , m_wake_write(std::move(wake_write))
        , m_socket_path(std::move(socket_path))
    {
    }

    // The thread uses this object's members, so it is joined before they go. The byte ends a poll
    // in serve() or read_message(), but a running handler is waited for, so the object must not be
    // destroyed from within the handler.
    ~FirstInstance() override
    {
        if (m_thread.joinable()) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t ignored = ::write(m_wake_write.get(), &byte, 1);
            m_thread.join();
        }
        // Only while we hold the lock is the socket file ours to remove.
        ::unlink(m_socket_path.c_str());
    }

    InstanceRole role() const override { return InstanceRole::First; }

    // A second call does nothing and drops its handler. The socket has been listening since
    // claim(), so earlier starts wait in its backlog until the thread accepts them.
    void listen(std::function<void(SecondStart)> on_second_start) override
    {
        if (m_thread.joinable())
            return;
        m_thread = std::thread([this, handler = std::move(on_second_start)] { serve(handler); });
    }

private:
    void serve(const std::function<void(SecondStart)>& handler)
    {
        while (true) {
            pollfd waits[2] = { { m_listener.get(), POLLIN, 0 }, { m_wake_read.get(), POLLIN, 0 } };
            const int ready = ::poll(waits, 2, -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at before the listener, so shutdown wins over connections still waiting.
            if (waits[1].revents != 0)
                return;
            if ((waits[0].revents & POLLIN) == 0)
                continue;
            Fd peer(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer.valid() || !peer_is_this_user(peer.get()))
                continue;
            // A slow peer holds up the others for at most the read limit; the handler's own
            // running time adds to that.
            auto line = read_message(peer.get(), m_wake_read.get());
            if (!line)
                continue;
            if (auto start = parse_message(*line))
                handler(std::move(*start));
        }
    }

    // Declared first and therefore destroyed last, after the destructor body has removed the
    // socket file.
    Fd m_lock;
    Fd m_listener;
    Fd m_wake_read;
    Fd m_wake_write;
    std::filesystem::path m_socket_path;
    std::thread m_thread;
};

Result<Fd> bind_listener(const std::filesystem::path& path, const sockaddr_un& address)
{
    // Holding the lock, any socket file left here is from an instance that
    // ended without removing it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Error(system_error("Failed to remove stale socket " + path_text(path)));
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return Error(system_error("Failed to create socket"));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Error(system_error("Failed to bind " + path_text(path)));
    // Done before listen(), while connections are still refused, so nobody can connect under the
    // wider mode the umask may have left.
    if (::chmod(path.c_str(), 0600) != 0)
        return Error(system_error("Failed to restrict " + path_text(path)));
    if (::listen(fd.get(), 8) != 0)
        return Error(system_error("Failed to listen on " + path_text(path)));
    return fd;
}

} // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::filesystem::path& folder, const SecondStart& this_start)
{
    const std::filesystem::path lock_path = folder / LOCK_NAME;
    const std::filesystem::path socket_path = folder / SOCKET_NAME;
    auto address = socket_address(socket_path);
    if (!address)
        return address.error();

    // The file itself stays behind after the program ends; only the lock on it counts. Deleting it
    // could let two processes each lock a different file of the same name. O_CLOEXEC matters
    // because a started program that inherited the descriptor would keep the lock held after we
    // end.
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid())
        return Error(system_error("Failed to open " + path_text(lock_path)));
    // The lock holder may be starting (no socket yet) or ending (socket
    // gone, lock about to be released): keep trying both for a while.
    const auto deadline = std::chrono::steady_clock::now() + CONNECT_PATIENCE;
    // Each round tries the lock first, so if the holder ends during the wait, this process becomes
    // the first instance itself. With 50 ms between rounds, 3 seconds allow about 60 attempts.
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return Error(system_error("Failed to lock " + path_text(lock_path)));
        const Notified notified = notify_first_instance(*address, this_start);
        // Given up quietly: the first instance runs either way, and this
        // process ends either way.
        if (notified != Notified::NotListening || std::chrono::steady_clock::now() >= deadline)
            return std::unique_ptr<SingleInstance>(new SecondInstance());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    auto listener = bind_listener(socket_path, *address);
    if (!listener)
        return listener.error();
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
        return Error(system_error("Failed to create pipe"));
    return std::unique_ptr<SingleInstance>(new FirstInstance(std::move(lock), std::move(*listener), Fd(wake[0]), Fd(wake[1]), socket_path));
}

Result<std::filesystem::path> single_instance_folder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat info {};
        // The mask 0077 covers the rights of group and others: mode 0700 passes, while 0750 leaves
        // 0050 and leads to the temporary folder.
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0077) == 0)
            return std::filesystem::path(runtime);
    }
    return user_temp_dir();
}

} // namespace lumendesk
