#pragma once

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumendesk {

// Bounds of one download, so a peer that stalls or sends without end cannot
// hold a worker or fill the memory.
struct HttpGetLimits {
    long max_redirects = 10;
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
    // The transfer fails when less than one byte a second arrives for this
    // long, while waiting for the response as well as during the body.
    std::chrono::seconds stall_time = std::chrono::seconds(30);
    // The whole transfer, redirects, head and body, ends after this long.
    std::chrono::milliseconds total_time = std::chrono::minutes(10);
    // After the first `rate_grace`, the body must keep arriving at this
    // average rate since the start (0: no such check), so a peer that
    // trickles a few bytes at a time cannot hold a worker for the whole
    // deadline.
    std::chrono::milliseconds rate_grace = std::chrono::seconds(30);
    std::uint64_t min_average_bytes_per_second = 1024;
    std::uint64_t max_body_bytes = std::uint64_t(200) << 20;
};

struct HttpGetResponse {
    long status = 0; // of the final response, after the redirects
    // The whole body for a status of 200 to 299. The body of any other status
    // is not read (it stays empty); a failure while reading it is the error.
    Result<std::string> body = std::string();
};

// One GET of `url` with no header, credentials or cookies of ours. Only http
// and https URLs with a host are requested, also on every redirect; at most
// `max_redirects` redirects are followed; certificates and host names are
// checked. Fails with the reason when no response head arrives (a URL that
// is not allowed, a failed connection, a time-out, too many redirects). A
// transfer cut by `total_time` or the average rate says so: "the download did
// not finish within 10 minutes", "the download averaged less than 1024 bytes
// a second over its first 30 seconds".
Result<HttpGetResponse> http_get(std::string_view url, const HttpGetLimits& limits = {});

// "404 Not Found": the code, a blank and its standard reason phrase, or
// "<unknown status code>" for a code that has none.
std::string http_status_text(long status);

} // namespace lumendesk
