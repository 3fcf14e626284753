#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumendesk::api::testing {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A fresh folder below the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// The real lumendesk-api program, started on a free port (PORT=0) with the
// given HOME and environment, its standard output collected line by line.
class StandInProcess {
public:
    static std::unique_ptr<StandInProcess> start(const fs::path& home, std::map<std::string, std::string> environment = {});
    ~StandInProcess();

    int port() const { return m_port; }
    httplib::Client client() const;
    // Waits until a standard-output line contains the text; answers that line.
    std::optional<std::string> wait_for_line(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<std::string> lines();
    // Sends SIGTERM and waits up to 15 s; answers the exit status, or
    // STILL_RUNNING_AFTER_SIGTERM when it had to be killed.
    int stop();
    static constexpr int STILL_RUNNING_AFTER_SIGTERM = -2;

private:
    StandInProcess() = default;

    pid_t m_pid = -1;
    int m_port = 0;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_ended = false;
};

// A streamed reply: the chunks as they arrived (with their arrival time
// since the request was sent) and the events they carry.
struct StreamReply {
    int status = 0;
    httplib::Headers headers;
    std::vector<std::pair<std::chrono::milliseconds, std::string>> chunks;

    std::string body() const;
    std::vector<Json> events() const;
    std::vector<std::string> types() const;
    std::optional<Json> first(const std::string& type) const;
};

// POSTs a JSON body and reads the reply as it streams. `on_chunk` (when
// given) sees each chunk and may end the read by answering false.
StreamReply post_stream(httplib::Client& client, const std::string& path, const Json& body,
                        httplib::Headers headers = {}, std::function<bool(const std::string&)> on_chunk = {});

// POST/GET with JSON; the parsed reply body (null when it is not JSON).
std::pair<int, Json> post_json(httplib::Client& client, const std::string& path, const Json& body,
                               httplib::Headers headers = {});
std::pair<int, Json> get_json(httplib::Client& client, const std::string& path, httplib::Headers headers = {});

std::string read_text(const fs::path& file);
void write_text(const fs::path& file, const std::string& text);
unsigned file_mode(const fs::path& file);
// The first file of the folder whose name begins with the prefix.
std::optional<fs::path> file_named_like(const fs::path& folder, const std::string& prefix);

} // namespace lumendesk::api::testing
