/*
 * Fetches one http or https address with a blocking GET and returns either an error or a status
 * with a body. http_get checks the address, then gives curl three callbacks that share one
 * Transfer: on_header settles which response is final, on_body collects bytes up to a limit, and
 * on_progress enforces the time limits. A callback stops the transfer through its return value and
 * leaves the reason in the Transfer, which http_get reads together with curl's result code. A
 * failure before the final head is an error of the whole call; a later one takes the place of the
 * body, beside the status.
 */
#include "http_client/http_get.h"

#include "http_client/curl_handles.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace lumendesk {

namespace {

// curl would guess a scheme for "example.com/x" and accept schemes we do not
// want; the address is checked by our own rule first.
VoidResult check_url(std::string_view url)
{
    CurlUrl parsed(curl_url());
    if (!parsed)
        return Error("out of memory");
    std::string text(url);
    // Flags of 0 ask for no default or guessed scheme, so "example.com/x" fails here instead of
    // being taken as http.
    if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
        return Error(std::string("invalid URL: ") + curl_url_strerror(rc));
    auto scheme = curl_url_part(parsed.get(), CURLUPART_SCHEME);
    // The parser also accepts other schemes curl supports, such as ftp in a usual build, so
    // parsing alone does not settle this.
    if (!scheme || (*scheme != "http" && *scheme != "https"))
        return Error("URL scheme is not allowed: " + scheme.value_or(""));
    auto host = curl_url_part(parsed.get(), CURLUPART_HOST);
    if (!host || host->empty())
        return Error("URL has no host");
    return {};
}

bool is_success(long status)
{
    return status >= 200 && status <= 299;
}

// curl runs the callbacks inside curl_easy_perform on the calling thread, so these fields need no
// lock.
struct Transfer {
    const HttpGetLimits* limits = nullptr;
    // Set when the Transfer is created, so the time limits also cover connecting and every
    // redirect.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::optional<std::string> time_failure; // the deadline or the average rate cut the transfer
    long status = 0;        // of the header block being read
    bool head_done = false; // the final response's head has arrived
    bool refused = false;   // a status whose body we do not read
    std::string body;
    std::optional<std::string> body_failure;
};

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each response in a redirect chain opens with its own status line, which replaces the
    // previous status. "HTTP/1.1 404 Not Found" yields the three characters after the first space,
    // 404; a line without a space yields 0, which ends up refused.
    if (line.starts_with("HTTP/")) {
        size_t space = line.find(' ');
        transfer->status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        return line.size();
    }
    // Only the blank line that closes a header block leads to a decision; other header lines are
    // accepted unread.
    if (line != "\r\n" && line != "\n")
        return line.size();
    long status = transfer->status;
    // An interim response such as 103 is followed by another header block, so it must not count as
    // the final head.
    if (status >= 100 && status <= 199)
        return line.size();
    if (status >= 300 && status <= 399)
        return line.size(); // curl follows it, or it is final and its first byte stops the transfer
    transfer->head_done = true;
    if (is_success(status))
        return line.size();
    // Returning less than was offered makes curl fail with a write error; this flag lets http_get
    // tell that deliberate stop from a real failure.
    transfer->refused = true;
    return 0; // stop before the body
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    // curl discards the body of a redirect it follows, so bytes arriving while head_done is unset
    // belong to a 3xx it does not follow, such as one without a Location header.
    if (!transfer->head_done) {
        // A redirect that is not followed is the final response.
        transfer->head_done = true;
        transfer->refused = true;
        return 0;
    }
    // Checked before appending, so the body never exceeds the limit: with a limit of 10 and 8
    // bytes held, 2 more fit, while 3 stop the transfer and none of them is kept.
    if (transfer->body.size() + bytes > transfer->limits->max_body_bytes) {
        transfer->body_failure = "the response body is larger than the limit of "
            + std::to_string(transfer->limits->max_body_bytes) + " bytes";
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// "10 minutes", "30 seconds", "1500 ms".
std::string duration_text(std::chrono::milliseconds duration)
{
    // Picks the largest unit that divides evenly: 60000 gives "1 minute", 90000 gives "90
    // seconds", 1500 stays "1500 ms". Zero skips the minutes and reads "0 seconds".
    const auto count = duration.count();
    auto plural = [](long long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
    if (count > 0 && count % 60000 == 0)
        return plural(count / 60000, "minute");
    if (count % 1000 == 0)
        return plural(count / 1000, "second");
    return std::to_string(count) + " ms";
}

// Called by curl at least once a second while the transfer runs, also while
// it waits for the head; a non-zero answer ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    const HttpGetLimits& limits = *transfer->limits;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - transfer->started);
    // The deadline comes before the rate, so its message wins when both limits are broken.
    if (elapsed >= limits.total_time) {
        transfer->time_failure = "the download did not finish within " + duration_text(limits.total_time);
        return 1;
    }
    // The grace time keeps a slow start from counting at once, and a minimum of 0 turns the rule
    // off. With a minimum of 1000 and 40 seconds elapsed, fewer than 40000 bytes end the transfer.
    if (limits.min_average_bytes_per_second > 0 && elapsed >= limits.rate_grace) {
        const double bytes = static_cast<double>(received < 0 ? 0 : received);
        const double seconds = static_cast<double>(elapsed.count()) / 1000.0;
        if (bytes < static_cast<double>(limits.min_average_bytes_per_second) * seconds) {
            transfer->time_failure = "the download averaged less than " + std::to_string(limits.min_average_bytes_per_second)
                + " bytes a second over its first " + duration_text(limits.rate_grace);
            return 1;
        }
    }
    return 0;
}

struct ReasonPhrase {
    long status;
    std::string_view text;
};

constexpr std::array<ReasonPhrase, 63> REASON_PHRASES = { {
    { 100, "Continue" }, { 101, "Switching Protocols" }, { 102, "Processing" }, { 103, "Early Hints" },
    { 200, "OK" }, { 201, "Created" }, { 202, "Accepted" }, { 203, "Non-Authoritative Information" },
    { 204, "No Content" }, { 205, "Reset Content" }, { 206, "Partial Content" }, { 207, "Multi-Status" },
    { 208, "Already Reported" }, { 226, "IM Used" },
    { 300, "Multiple Choices" }, { 301, "Moved Permanently" }, { 302, "Found" }, { 303, "See Other" },
    { 304, "Not Modified" }, { 305, "Use Proxy" }, { 307, "Temporary Redirect" }, { 308, "Permanent Redirect" },
    { 400, "Bad Request" }, { 401, "Unauthorized" }, { 402, "Payment Required" }, { 403, "Forbidden" },
    { 404, "Not Found" }, { 405, "Method Not Allowed" }, { 406, "Not Acceptable" },
    { 407, "Proxy Authentication Required" }, { 408, "Request Timeout" }, { 409, "Conflict" }, { 410, "Gone" },
    { 411, "Length Required" }, { 412, "Precondition Failed" }, { 413, "Content Too Large" },
    { 414, "URI Too Long" }, { 415, "Unsupported Media Type" }, { 416, "Range Not Satisfiable" },
    { 417, "Expectation Failed" }, { 418, "I'm a teapot" }, { 421, "Misdirected Request" },
    { 422, "Unprocessable Content" }, { 423, "Locked" }, { 424, "Failed Dependency" }, { 425, "Too Early" },
    { 426, "Upgrade Required" }, { 428, "Precondition Required" }, { 429, "Too Many Requests" },
    { 431, "Request Header Fields Too Large" }, { 451, "Unavailable For Legal Reasons" },
    { 500, "Internal Server Error" }, { 501, "Not Implemented" }, { 502, "Bad Gateway" },
    { 503, "Service Unavailable" }, { 504, "Gateway Timeout" }, { 505, "HTTP Version Not Supported" },
    { 506, "Variant Also Negotiates" }, { 507, "Insufficient Storage" }, { 508, "Loop Detected" },
    { 510, "Not Extended" }, { 511, "Network Authentication Required" },
} };

} // namespace

// A status outside 200 to 299 is not an Error here: it comes back with an empty body, and the
// caller must look at the status.
Result<HttpGetResponse> http_get(std::string_view url, const HttpGetLimits& limits)
{
    if (auto allowed = check_url(url); !allowed)
        return allowed.error();
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return Error("could not start an HTTP transfer");
    CURL* handle = curl.get();
    Transfer transfer;
    transfer.limits = &limits;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::string url_text(url);

    set_transfer_options(handle, CurlTransferOptions {
        .url = url_text.c_str(),
        .error_buffer = error_buffer,
        .connect_timeout_ms = static_cast<long>(limits.connect_timeout.count()),
        .stall_seconds = static_cast<long>(limits.stall_time.count()),
        .on_header = on_header,
        .on_body = on_body,
        .on_progress = on_progress,
        .user = &transfer,
    });
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    // One redirect too many fails the transfer while head_done is still unset, so the caller gets
    // an Error and no 3xx status.
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.max_redirects);
    // Behind the check above, in case the progress calls come late.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>((limits.total_time + std::chrono::seconds(2)).count()));

    CURLcode rc = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

    // Must come before the look at rc: on_header's stop makes curl report a failure, and a plain
    // 404 would otherwise return with an error as its body.
    if (transfer.refused)
        return HttpGetResponse { status, std::string() };
    if (rc == CURLE_OK) {
        if (!is_success(status)) // a final redirect without a body
            return HttpGetResponse { status, std::string() };
        return HttpGetResponse { status, std::move(transfer.body) };
    }
    // Without a final head, the status may be 0 or that of a redirect, so it is not passed on.
    if (!transfer.head_done)
        return Error(transfer.time_failure ? *transfer.time_failure : curl_reason(rc, error_buffer));
    // The callbacks' own reasons go first, since curl's text for a stopped callback would not name
    // the limit that was reached.
    if (transfer.body_failure)
        return HttpGetResponse { status, Error(*transfer.body_failure) };
    if (transfer.time_failure)
        return HttpGetResponse { status, Error(*transfer.time_failure) };
    return HttpGetResponse { status, Error(curl_reason(rc, error_buffer)) };
}

std::string http_status_text(long status)
{
    // For example, 404 gives "404 Not Found", while 299 is not in the table and gives "299
    // <unknown status code>".
    for (const auto& phrase : REASON_PHRASES) {
        if (phrase.status == status)
            return std::to_string(status) + " " + std::string(phrase.text);
    }
    return std::to_string(status) + " <unknown status code>";
}

} // namespace lumendesk
