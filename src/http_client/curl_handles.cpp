/*
 * Adapts libcurl's C conventions for the code that uses it: URL parts become owned strings, one
 * struct becomes a transfer's setopt calls, and a result code becomes readable text.
 */
#include "http_client/curl_handles.h"

namespace lumendesk {

namespace {

struct CurlTextCloser {
    void operator()(char* text) const { curl_free(text); }
};

} // namespace

std::optional<std::string> curl_url_part(CURLU* url, CURLUPart part, unsigned flags)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return std::nullopt;
    // curl_url_get hands over allocated text that curl_free must release; the guard does so even
    // if building the string throws.
    std::unique_ptr<char, CurlTextCloser> owned(text);
    return std::string(text);
}

void set_transfer_options(CURL* handle, const CurlTransferOptions& options)
{
    curl_easy_setopt(handle, CURLOPT_URL, options.url);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this curl may use signals to time out name lookups, which is unsafe in a program
    // with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, options.error_buffer);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, options.on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, options.user);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, options.on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, options.user);
    // curl calls the progress callback only while NOPROGRESS is 0, so limits enforced there depend
    // on this line.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, options.on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, options.user);
}

std::string curl_reason(CURLcode rc, const char* error_buffer)
{
    // An empty buffer means curl left no detail, so callers must zero its first byte beforehand.
    std::string reason = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

} // namespace lumendesk
