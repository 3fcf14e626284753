#pragma once

#include "common/json_text.h"

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <optional>

namespace lumendesk::api {

// The test-only record of every request (LUMENDESK_API_JOURNAL=<file>): one
// JSON line {time, method, path, query, body} per request, so browser tests
// can check what the interface sent. Secrets in bodies are replaced by
// "[redacted]". Without a file it records nothing.
class RequestJournal {
public:
    explicit RequestJournal(std::optional<std::filesystem::path> file);

    // Marks the start of a request on this worker thread.
    void begin_request();
    // Records the request once; later calls for the same request do nothing.
    void record(const httplib::Request& request);

private:
    std::optional<std::filesystem::path> m_file;
    std::mutex m_mutex;
};

// A copy of the value with every member whose name marks a secret (password,
// token, key) replaced by "[redacted]", at any depth.
Json redact_secrets(const Json& value);

} // namespace lumendesk::api
