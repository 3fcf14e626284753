#pragma once

// What every curl user here shares: owning handles, reading a part of a
// parsed URL, the options each transfer starts with, and a failure's reason.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace lumendesk {

struct CurlEasyCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlUrlCloser {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlHeaderListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyCloser>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCloser>;
using CurlHeaderList = std::unique_ptr<curl_slist, CurlHeaderListCloser>;

// The text of one part of a parsed URL; none when it has no such part.
std::optional<std::string> curl_url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

// The options every transfer of ours starts with: the URL, http and https
// only (on redirects too), no signals, checked certificates and host names,
// a connect time-out, a stall limit of less than one byte a second for
// `stall_seconds`, and the three callbacks, all given `user`.
struct CurlTransferOptions {
    const char* url = nullptr;
    char* error_buffer = nullptr; // CURL_ERROR_SIZE bytes
    long connect_timeout_ms = 0;
    long stall_seconds = 0;
    curl_write_callback on_header = nullptr;
    curl_write_callback on_body = nullptr;
    curl_xferinfo_callback on_progress = nullptr;
    void* user = nullptr;
};
void set_transfer_options(CURL* handle, const CurlTransferOptions& options);

// Why a transfer failed: curl's detailed message when it left one, else the
// text of the code; without a trailing line end or blank.
std::string curl_reason(CURLcode rc, const char* error_buffer);

} // namespace lumendesk
