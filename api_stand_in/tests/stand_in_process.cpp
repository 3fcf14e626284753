/*
 * Runs the server program as a child process and gives the tests ways to talk to it. start() forks
 * the child with its output on a pipe; a reader thread splits that output into lines, which it
 * shares with wait_for_line() and lines() under m_mutex. The port comes from the listening line,
 * so client() is usable once start() has returned an object. stop() ends the child first and joins
 * the thread after it. The remaining functions send requests, collect streamed replies with their
 * arrival times, and read or write files.
 */
#include "stand_in_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace lumendesk::api::testing {

// mkdtemp() replaces the X characters in place, so it needs a writable buffer with a closing zero
// byte. canonical() resolves symbolic links, which lets tests compare paths as text. On failure
// m_path stays empty.
TempFolder::TempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "lumendesk-api-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = mkdtemp(buffer.data());
    m_path = made ? fs::canonical(made) : fs::path();
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// Returns null if the child cannot be started, ends early or does not announce its port in time.
// Later environment values win: first the inherited ones, then the fixed ones below, then the
// caller's, so a test can replace NODE_ENV.
std::unique_ptr<StandInProcess> StandInProcess::start(const fs::path& home, std::map<std::string, std::string> environment)
{
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        size_t equals = text.find('=');
        if (equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Inherited values here could lead the server to folders outside the temporary home or to a
    // real display.
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY" })
        merged.erase(name);
    merged["HOME"] = home.string();
    // Port 0 asks the system for a free port, so several servers can run side by side.
    merged["PORT"] = "0";
    merged["NODE_ENV"] = "production";
    merged["LUMENDESK_API_STREAM_DELAY_MS"] = "30";
    merged["LUMENDESK_API_PREVIEW_DELAY_MS"] = "200";
    for (auto& [name, value] : environment)
        merged[name] = value;
    std::vector<std::string> entries;
    for (auto& [name, value] : merged)
        entries.push_back(name + "=" + value);
    // The pointers lead into entries, which must not change until execve() has run. Everything is
    // built before fork(), so the child needs only a few system calls.
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    // O_CLOEXEC keeps the pipe from leaking into other programs; the copy that dup2() makes for
    // standard output does not have the flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return nullptr;
    pid_t pid = fork();
    if (pid < 0)
        return nullptr;
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        int null_in = ::open("/dev/null", O_RDONLY);
        dup2(null_in, STDIN_FILENO);
        const char* program = LUMENDESK_API_PROGRAM;
        char* argv[] = { const_cast<char*>(program), nullptr };
        execve(program, argv, envp.data());
        // Reached only if execve() fails. _exit() skips the exit handlers and output buffers
        // copied from the parent.
        _exit(127);
    }
    ::close(pipe_fds[1]);
    std::unique_ptr<StandInProcess> process(new StandInProcess());
    process->m_pid = pid;
    int read_fd = pipe_fds[0];
    // The thread uses raw without owning it, so stop() has to join it before the object goes. It
    // ends at the end of the output, which can only come because the parent has closed its own
    // write end. A read may bring part of a line or several lines; pending keeps the unfinished
    // rest.
    process->m_reader = std::thread([raw = process.get(), read_fd] {
        std::string pending;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(read_fd, buffer, sizeof buffer)) > 0) {
            pending.append(buffer, static_cast<size_t>(n));
            size_t newline;
            while ((newline = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(raw->m_mutex);
                raw->m_lines.push_back(pending.substr(0, newline));
                pending.erase(0, newline + 1);
                raw->m_changed.notify_all();
            }
        }
        ::close(read_fd);
        std::lock_guard lock(raw->m_mutex);
        // Wakes a waiter when the output ends, so a server that dies during start-up is noticed
        // without waiting for the time-out.
        raw->m_ended = true;
        raw->m_changed.notify_all();
    });
    auto listening = process->wait_for_line("[API] Listening on http://127.0.0.1:");
    if (!listening)
        return nullptr;
    process->m_port = std::stoi(listening->substr(listening->rfind(':') + 1));
    return process;
}

StandInProcess::~StandInProcess() { stop(); }

// Returns the raw wait status, which is 0 only for a normal exit with code 0. Once the child has
// been reaped it returns -1, so the destructor can call it again after a test has.
int StandInProcess::stop()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    // A server that does not end on its signal is a failure of its own, not
    // a test that hangs until CTest's time-out.
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    pid_t ended = 0;
    while ((ended = waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        status = STILL_RUNNING_AFTER_SIGTERM;
    }
    // Cleared after the child is reaped, since the system may give the number to another process.
    // The join comes after the exit because the reader runs until the pipe closes.
    m_pid = -1;
    if (m_reader.joinable())
        m_reader.join();
    return status;
}

httplib::Client StandInProcess::client() const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(20, 0);
    return client;
}

// Searches all lines since the start, so one printed before the call counts too and the earliest
// match wins. Returns nothing on a time-out or when the output has ended without a match.
std::optional<std::string> StandInProcess::wait_for_line(const std::string& text, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    std::optional<std::string> found;
    m_changed.wait_for(lock, timeout, [&] {
        for (const auto& line : m_lines) {
            if (line.find(text) != std::string::npos) {
                found = line;
                return true;
            }
        }
        return m_ended;
    });
    return found;
}

std::vector<std::string> StandInProcess::lines()
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::string StreamReply::body() const
{
    std::string text;
    for (auto& [time, chunk] : chunks)
        text += chunk;
    return text;
}

// Works on the joined body, because a chunk may end in the middle of an event. Lines without the
// data prefix and texts that are not valid JSON are skipped.
std::vector<Json> StreamReply::events() const
{
    std::vector<Json> events;
    std::istringstream lines(body());
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("data: "))
            continue;
        Json event = Json::parse(line.substr(6), nullptr, false);
        if (!event.is_discarded())
            events.push_back(event);
    }
    return events;
}

std::vector<std::string> StreamReply::types() const
{
    std::vector<std::string> types;
    for (const Json& event : events())
        types.push_back(event.value("type", ""));
    return types;
}

std::optional<Json> StreamReply::first(const std::string& type) const
{
    for (const Json& event : events()) {
        if (event.value("type", "") == type)
            return event;
    }
    return std::nullopt;
}

StreamReply post_stream(httplib::Client& client, const std::string& path, const Json& body, httplib::Headers headers,
                        std::function<bool(const std::string&)> on_chunk)
{
    StreamReply reply;
    auto started = std::chrono::steady_clock::now();
    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.headers = std::move(headers);
    request.body = body.dump();
    request.set_header("Content-Type", "application/json");
    // Each chunk is stored with its time since the request began. A false from on_chunk makes the
    // client break off the transfer, with that chunk already recorded.
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        reply.chunks.emplace_back(at, std::string(data, length));
        return on_chunk ? on_chunk(reply.chunks.back().second) : true;
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    client.send(request, response, error);
    reply.status = response.status;
    reply.headers = response.headers;
    return reply;
}

// Status 0 means that no reply came. A body that is not JSON keeps its status and gives a null
// value; get_json() follows the same rule.
std::pair<int, Json> post_json(httplib::Client& client, const std::string& path, const Json& body, httplib::Headers headers)
{
    auto result = client.Post(path, headers, body.dump(), "application/json");
    if (!result)
        return { 0, nullptr };
    Json parsed = Json::parse(result->body, nullptr, false);
    return { result->status, parsed.is_discarded() ? Json(nullptr) : parsed };
}

std::pair<int, Json> get_json(httplib::Client& client, const std::string& path, httplib::Headers headers)
{
    auto result = client.Get(path, headers);
    if (!result)
        return { 0, nullptr };
    Json parsed = Json::parse(result->body, nullptr, false);
    return { result->status, parsed.is_discarded() ? Json(nullptr) : parsed };
}

std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The mask drops the file type and keeps the permission bits. A file that cannot be examined gives
// 0, which fails a comparison with 0600.
unsigned file_mode(const fs::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// Returns the first match in directory order, which is unspecified when several names fit. A
// folder that cannot be read gives nothing.
std::optional<fs::path> file_named_like(const fs::path& folder, const std::string& prefix)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(prefix))
            return it->path();
    }
    return std::nullopt;
}

} // namespace lumendesk::api::testing
