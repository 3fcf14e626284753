/*
 * Carries out HTTP requests for the page in separate steps, each one a call to HttpFacility::call.
 * A fetch call checks the address and stores a request under a rid; fetch_send starts a thread for
 * it, and the reply to that call is held until the response head arrives or the transfer ends. The
 * thread runs one curl transfer per redirect hop, and its callbacks pass the head and body parts
 * to the HttpRequest, from which fetch_read_body takes them until it is answered with null or an
 * error. The HttpRequest is where the two sides meet, so its mutex guards the state, the waiting
 * replies and the buffered body. The facility and its threads also share a count of running
 * transfers, which the destructor waits to see at zero.
 */
#include "facilities/http_facility.h"

#include "common/app_identity.h"
#include "common/base64.h"
#include "common/paths.h"
#include "common/text_case.h"
#include "facilities/facility_args.h"
#include "http_client/curl_handles.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace lumendesk {

namespace {

using Clock = std::chrono::steady_clock;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Sent when the page names no agent of its own.
const std::string USER_AGENT = std::string(APP_NAME) + "/" + APP_VERSION;

// Strips blanks at both ends but line breaks only at the back, where curl leaves them on a header
// line: " text/html\r\n" becomes "text/html".
std::string trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

// Accepts the characters HTTP allows in a method or header name, and refuses empty text. The
// unsigned char parameter matters, because isalnum is undefined for negative values.
bool is_token(std::string_view text)
{
    static constexpr std::string_view EXTRA = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || EXTRA.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// A line break would end the header early and start another, and a zero byte would cut the line
// short when it is handed to curl as a C string. Empty values pass.
bool is_header_value(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Other 3xx answers, such as 304, are not followed and reach the page as ordinary responses.
bool is_redirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Setting the URL a second time on the same handle makes curl resolve it against the first, so
// relative locations work: a base path of /x/y with the location "z" gives /x/z. Gives nullopt
// when either address cannot be parsed.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location)
{
    CurlUrl handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return curl_url_part(handle.get(), CURLUPART_URL);
}

// Scheme, host and port together, so a change from http to https on the same host counts as
// another origin. Empty when the address cannot be parsed.
std::string origin_of(const std::string& url)
{
    auto parts = parse_http_url(url);
    if (!parts)
        return {};
    return parts->scheme + "://" + parts->host + ":" + std::to_string(parts->port);
}

struct RequestConfig {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
    // Bounds the wait for the response head over all hops together, not the reading of the body.
    // Unset means the page gave no limit.
    std::optional<std::int64_t> timeout_ms;
    int max_redirects = 10;
};

} // namespace

// What the facility's transfers share with it: the count of running transfer
// threads, so shutdown can wait for them.
struct HttpFacility::Shared {
    // Guards in_flight and requests. It is separate from the mutex inside each request.
    std::mutex mutex;
    std::condition_variable idle;
    size_t in_flight = 0;
    // Weak, so that this list does not keep a request and its buffered body alive after the page
    // has released it. Expired entries are dropped at the next send.
    std::vector<std::weak_ptr<Resource>> requests; // to cancel at shutdown
};

namespace {

// The normal path is Created, Sending, Streaming, Finished. Failed can follow Sending or
// Streaming, and cancel() moves any state to Cancelled, which is never left again.
enum class RequestState { Created, Sending, Streaming, Finished, Failed, Cancelled };

// One request from its creation to the end of its body. The transfer thread calls publish_head,
// push and finish, while start, read and cancel come from the facility's side. It holds at most
// one waiting send reply and one waiting read reply; whoever answers one first moves it out under
// the lock, so that it is answered once.
class HttpRequest final : public Resource {
public:
    HttpRequest(RequestConfig config, HttpFacility::Limits limits)
        : config(std::move(config))
        , limits(limits)
    {
    }

    // Closing the resource is the same as cancelling, so a request closed through the resource
    // table also stops its transfer.
    void close() override { cancel(); }

    // Moves the request to Sending; false when it was sent or ended already.
    Result<bool> start(Reply reply)
    {
        std::lock_guard lock(m_mutex);
        if (m_state == RequestState::Cancelled)
            return Error("request cancelled");
        if (m_state != RequestState::Created)
            return Error("the request was sent already");
        m_state = RequestState::Sending;
        // Kept until publish_head, finish or cancel answers it. When start refuses, the reply is
        // not stored and the caller has to answer.
        m_send_reply = std::move(reply);
        return true;
    }

    void publish_head(OrderedJson head)
    {
        std::optional<Reply> reply;
        {
            std::lock_guard lock(m_mutex);
            // After a cancel the send reply has already been failed, so a head that arrives late
            // is dropped here.
            if (m_state != RequestState::Sending)
                return;
            m_state = RequestState::Streaming;
            reply = std::move(m_send_reply);
            m_send_reply.reset();
        }
        if (reply)
            (*reply).ok(std::move(head));
    }

    // Holds a part of the body until the page reads it; waits while too much
    // is held (the page reads slower than the network delivers). False once
    // the request is cancelled.
    bool push(std::string_view bytes)
    {
        std::optional<Reply> reader;
        std::string answer;
        {
            std::unique_lock lock(m_mutex);
            // Blocking here holds up curl's thread, so curl stops reading from the network and the
            // sender is slowed down. The size is tested before the part is added, so the buffer
            // can pass the limit by up to one part. A cancel must wake this wait, as curl's
            // progress callback does not run meanwhile.
            m_room.wait(lock, [&] { return m_state == RequestState::Cancelled || m_buffered < limits.max_buffered; });
            if (m_state == RequestState::Cancelled)
                return false;
            m_chunks.emplace_back(bytes);
            m_buffered += bytes.size();
            // A read that found the buffer empty is waiting, so it is served at once. take_locked
            // may leave a rest behind if the part is larger than one read may return; the next
            // read gets it.
            if (m_reader) {
                reader = std::move(m_reader);
                m_reader.reset();
                answer = take_locked();
            }
        }
        if (reader)
            (*reader).ok(base64_encode(answer));
        return true;
    }

    // Ends the request from the transfer thread, with an error or with nullopt for success. A send
    // reply still present means no head was published, so it fails in either case. A waiting read
    // gets null as the end of the body, or the error. After a cancel there is nothing to do, as
    // cancel has answered both.
    void finish(std::optional<std::string> error)
    {
        std::optional<Reply> sender, reader;
        std::string answer;
        bool had_chunks = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_state == RequestState::Cancelled)
                return;
            m_state = error ? RequestState::Failed : RequestState::Finished;
            if (error)
                m_error = *error;
            sender = std::move(m_send_reply);
            m_send_reply.reset();
            reader = std::move(m_reader);
            m_reader.reset();
            if (reader && !m_chunks.empty()) {
                had_chunks = true;
                answer = take_locked();
            }
        }
        if (sender)
            (*sender).fail(error.value_or("the request ended without a response"));
        if (reader) {
            if (had_chunks)
                (*reader).ok(base64_encode(answer));
            else if (error)
                (*reader).fail(*error);
            else
                (*reader).ok(nullptr);
        }
    }

    // Answers the next part of the body now, or as soon as it arrives. True
    // when this answer ends the body (the request can be released).
    bool read(Reply reply)
    {
        std::string answer;
        {
            std::lock_guard lock(m_mutex);
            switch (m_state) {
            case RequestState::Created:
            case RequestState::Sending:
                reply.fail("the response has not arrived yet; send the request first");
                return false;
            case RequestState::Cancelled:
                reply.fail("request cancelled");
                return true;
            default:
                break;
            }
            // Buffered parts come before the end state, so a body that has finished or failed is
            // still handed out in full before the null or the error.
            if (!m_chunks.empty()) {
                answer = take_locked();
            } else if (m_state == RequestState::Finished) {
                reply.ok(nullptr);
                return true;
            } else if (m_state == RequestState::Failed) {
                reply.fail(m_error);
                return true;
            } else if (m_reader) {
                // There is room for one waiting read only; storing a second would lose the first
                // reply.
                reply.fail("a read of this body is already waiting");
                return false;
            } else {
                // push, finish or cancel answers it later. The result is false because the body
                // has not ended yet.
                m_reader = std::move(reply);
                return false;
            }
        }
        // take_locked has lowered the buffered size, so a push waiting for room may now go on.
        m_room.notify_all();
        reply.ok(base64_encode(answer));
        return false;
    }

    // May be called in any state and more than once: the replies are moved out the first time, so
    // a later call finds none to fail.
    void cancel()
    {
        std::optional<Reply> sender, reader;
        {
            std::lock_guard lock(m_mutex);
            if (m_state == RequestState::Finished || m_state == RequestState::Failed) {
                m_chunks.clear();
                m_buffered = 0;
            }
            m_state = RequestState::Cancelled;
            sender = std::move(m_send_reply);
            m_send_reply.reset();
            reader = std::move(m_reader);
            m_reader.reset();
        }
        // Set after the state, so once the transfer thread sees this flag its call to finish does
        // nothing. The wake-up is needed for a push that is waiting for room.
        cancelled = true;
        m_room.notify_all();
        if (sender)
            (*sender).fail("request cancelled");
        if (reader)
            (*reader).fail("request cancelled");
    }

    // Constant after construction, so the transfer thread reads it without the lock.
    const RequestConfig config;
    const HttpFacility::Limits limits;
    // A copy of the cancelled state that curl's progress callback can test without taking the
    // mutex.
    std::atomic<bool> cancelled { false };

private:
    // Takes up to max_read bytes from the front of the buffer; the caller must hold m_mutex. With
    // a max_read of 10 and parts of 6 and 8 bytes it returns the 6 and the first 4 of the second,
    // and leaves 4 for the next read.
    std::string take_locked()
    {
        std::string out;
        while (!m_chunks.empty() && out.size() < limits.max_read) {
            std::string& front = m_chunks.front();
            size_t take = std::min(front.size(), limits.max_read - out.size());
            out.append(front, 0, take);
            if (take == front.size())
                m_chunks.pop_front();
            else
                front.erase(0, take);
        }
        // The minimum keeps the unsigned count from wrapping below zero.
        m_buffered -= std::min(m_buffered, out.size());
        return out;
    }

    std::mutex m_mutex;
    // Signalled when room is made in the buffer or the request is cancelled; push waits on it.
    std::condition_variable m_room;
    RequestState m_state = RequestState::Created;
    std::optional<Reply> m_send_reply;
    std::optional<Reply> m_reader;
    std::deque<std::string> m_chunks;
    size_t m_buffered = 0;
    std::string m_error;
};

// One response as its header callbacks see it.
struct Hop {
    // Not owned: run_transfer holds the shared pointer for as long as the transfer runs.
    HttpRequest* request = nullptr;
    std::uint32_t rid = 0;
    std::string url;
    long status = 0;
    std::string status_text;
    HeaderList headers;
    bool redirect = false;   // headers complete, a redirect to follow
    bool final = false;      // headers complete and published to the page
    bool can_redirect = true;
    // The maximum stands for no limit, since the clock never passes it.
    Clock::time_point head_deadline = Clock::time_point::max();
    std::uint64_t body_bytes = 0;
    // Set by a callback just before it aborts the transfer, so that the page gets this reason in
    // place of curl's general one.
    std::optional<std::string> failure;
};

// Receives one header line per call, with its line break. A status line starts a new set, a blank
// line ends it, and other lines are collected as name and value. The return value must equal the
// size received, or curl aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* hop = static_cast<Hop*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // One hop can bring several heads, such as a 100 before the real answer, so whatever an
        // earlier one left is cleared.
        hop->status = 0;
        hop->status_text.clear();
        hop->headers.clear();
        size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            // For "HTTP/1.1 404 Not Found" the rest is "404 Not Found": three characters give the
            // status, and the text from the fifth on is "Not Found". An answer without a reason
            // phrase gets an empty text.
            std::string_view rest = line.substr(space + 1);
            hop->status = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
            hop->status_text = rest.size() > 4 ? lossy_utf8(trim(rest.substr(4))) : "";
        }
        return line.size();
    }
    if (trim(line).empty()) {
        // An interim answer is not the response; the final status line is still to come.
        if (hop->status >= 100 && hop->status < 200)
            return line.size();
        bool has_location = std::any_of(hop->headers.begin(), hop->headers.end(),
            [](const auto& header) { return ascii_lower(header.first) == "location"; });
        // A redirect without a location, or one past the redirect limit, falls through and is
        // published to the page like any other response.
        if (is_redirect(hop->status) && has_location && hop->can_redirect) {
            hop->redirect = true;
            return line.size();
        }
        OrderedJson head = OrderedJson::object();
        head["status"] = hop->status;
        head["statusText"] = hop->status_text;
        // A list of pairs and not an object, so that repeated names such as set-cookie all
        // survive, in their order.
        OrderedJson headers = OrderedJson::array();
        for (const auto& [name, value] : hop->headers)
            headers.push_back(OrderedJson::array({ name, value }));
        head["headers"] = std::move(headers);
        head["url"] = hop->url;
        head["rid"] = hop->rid;
        hop->final = true;
        hop->request->publish_head(std::move(head));
        return line.size();
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        hop->headers.emplace_back(lossy_utf8(trim(line.substr(0, colon))), lossy_utf8(trim(line.substr(colon + 1))));
    return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* hop = static_cast<Hop*>(user);
    size_t bytes = size * count;
    if (hop->redirect)
        return bytes; // the body of a redirect is not for the page
    // Counted here as well as through curl's own size limit, because a response need not state its
    // length beforehand. The shift by 20 turns bytes into MiB for the message.
    hop->body_bytes += bytes;
    if (hop->body_bytes > hop->request->limits.max_response_body) {
        hop->failure = "the response body is larger than the limit of "
            + std::to_string(hop->request->limits.max_response_body >> 20) + " MiB";
        return 0;
    }
    // Returning fewer bytes than received makes curl end the transfer, which is how a cancel gets
    // through while data is flowing.
    return hop->request->push(std::string_view(data, bytes)) ? bytes : 0;
}

// curl calls this regularly even when no data moves, so a cancel or a passed deadline is noticed
// on a silent connection too. A non-zero result aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* hop = static_cast<Hop*>(user);
    if (hop->request->cancelled)
        return 1;
    // The deadline only covers the wait for a head; once one is complete, a long body may go on
    // past it.
    if (!hop->final && !hop->redirect && Clock::now() > hop->head_deadline) {
        hop->failure = "request timed out: no response from " + hop->url;
        return 1;
    }
    return 0;
}

// Runs the request on its own thread: one curl transfer per hop, redirects
// checked against the scope before they are followed.
void run_transfer(std::shared_ptr<HttpRequest> request, std::uint32_t rid, ScopeSet scope)
{
    // libcurl's global set-up runs with the first transfer, on its thread.
    // In the facility's constructor it ran on the main thread right after
    // the window had asked for its first page, and opening the library
    // there (10 to 30 ms) held back the web process's start by as much.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const auto& config = request->config;
    const auto& limits = request->limits;
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return request->finish("could not start an HTTP transfer");

    // Working copies, because a redirect may change the method, body, headers and address while
    // the request's own config stays as it was.
    std::string method = config.method;
    std::optional<std::string> body = config.body;
    HeaderList headers = config.headers;
    std::string url = config.url;
    const std::string first_origin = origin_of(url);
    auto started = Clock::now();
    bool page_sets_encoding = std::any_of(headers.begin(), headers.end(),
        [](const auto& header) { return ascii_lower(header.first) == "accept-encoding"; });
    bool page_sets_agent = std::any_of(headers.begin(), headers.end(),
        [](const auto& header) { return ascii_lower(header.first) == "user-agent"; });

    for (int hop_number = 0;; ++hop_number) {
        Hop hop;
        hop.request = request.get();
        hop.rid = rid;
        hop.url = url;
        // With max_redirects at 2, hops 0 and 1 may be followed, and a redirect answered on hop 2
        // goes to the page itself.
        hop.can_redirect = hop_number < config.max_redirects;
        if (config.timeout_ms)
            hop.head_deadline = started + std::chrono::milliseconds(*config.timeout_ms);

        CURL* handle = curl.get();
        // Clears the options of the last hop, including the pointers to its Hop and error buffer,
        // but keeps open connections, so a redirect to the same host can reuse one.
        curl_easy_reset(handle);
        char error_buffer[CURL_ERROR_SIZE] = {};
        set_transfer_options(handle, CurlTransferOptions {
            .url = url.c_str(),
            .error_buffer = error_buffer,
            .connect_timeout_ms = config.timeout_ms ? std::min<long>(limits.connect_timeout_ms, static_cast<long>(std::max<std::int64_t>(1, *config.timeout_ms))) : limits.connect_timeout_ms,
            .stall_seconds = limits.stall_seconds,
            .on_header = on_header,
            .on_body = on_body,
            .on_progress = on_progress,
            .user = &hop,
        });
        // Redirects are followed here, each checked against the scope.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        // Lets curl refuse a response whose announced length is already too large, before its body
        // is read.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_response_body));
        if (!page_sets_encoding)
            curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        if (!page_sets_agent)
            curl_easy_setopt(handle, CURLOPT_USERAGENT, USER_AGENT.c_str());

        // HEAD must be announced to curl as a request without a body, otherwise curl would wait
        // for one that the server does not send. A body given with HEAD is not sent.
        if (method == "HEAD") {
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        } else if (method != "GET" || body) {
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
            if (body) {
                // The explicit size lets the body contain zero bytes. curl does not copy the data,
                // so body must stay unchanged until the transfer has ended.
                curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
                curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
            }
        }
        CurlHeaderList header_list;
        for (const auto& [name, value] : headers) {
            std::string line = name + ": " + value;
            curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
            if (!grown)
                return request->finish("out of memory while preparing the request");
            // The append returns the head of the same list, so the holder must let go of it before
            // taking it back; a plain reset would free the list just extended. On failure the old
            // list is still owned and is freed.
            header_list.release();
            header_list.reset(grown);
        }
        if (!body && method != "GET" && method != "HEAD") {
            // curl would otherwise wait for a body it was never given.
            curl_slist* grown = curl_slist_append(header_list.get(), "Content-Length: 0");
            if (grown) {
                header_list.release();
                header_list.reset(grown);
            }
        }
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());

        CURLcode rc = curl_easy_perform(handle);
        // Tested before curl's result, since a cancel also shows up there as an aborted callback
        // or a failed write.
        if (request->cancelled)
            return request->finish("request cancelled");
        if (hop.failure)
            return request->finish(*hop.failure);
        // The connect time-out is cut to the page's time-out, so on a slow
        // machine the page's deadline can pass while curl is still resolving
        // or connecting: that is the same time-out as one waiting for headers.
        if (rc == CURLE_OPERATION_TIMEDOUT && !hop.final && config.timeout_ms && Clock::now() >= hop.head_deadline)
            return request->finish("request timed out: no response from " + url);
        if (rc != CURLE_OK && !(hop.redirect && rc == CURLE_WRITE_ERROR)) {
            return request->finish("Request to " + url + " failed: " + trim(curl_reason(rc, error_buffer)));
        }
        if (!hop.redirect) {
            if (!hop.final)
                return request->finish("no response from " + url);
            return request->finish(std::nullopt);
        }

        std::string location;
        // If the header occurs more than once, the last one counts.
        for (const auto& [name, value] : hop.headers) {
            if (ascii_lower(name) == "location")
                location = value;
        }
        auto next = resolve_location(url, location);
        if (!next)
            return request->finish("invalid redirect address from " + url + ": " + location);
        // The address the server named must pass the same scope check as the page's own, and a
        // refusal ends the request before anything is sent there.
        if (auto allowed = check_http_url(scope, *next); !allowed)
            return request->finish(allowed.error().message());
        // A 303, or a 301 or 302 after POST, goes on as GET without the body and the headers
        // describing it. A PUT answered with 302 keeps its method and body, as does any request
        // answered with 307 or 308. HEAD stays HEAD.
        if (hop.status == 303 || ((hop.status == 301 || hop.status == 302) && method == "POST")) {
            if (method != "HEAD")
                method = "GET";
            body.reset();
            headers.erase(std::remove_if(headers.begin(), headers.end(), [](const auto& header) {
                auto name = ascii_lower(header.first);
                return name == "content-type" || name == "content-length";
            }), headers.end());
        }
        // Compared with the first origin, not the previous hop. The headers are removed for good,
        // so a chain that leads back to the first origin does not send them again.
        if (origin_of(*next) != first_origin) {
            // Credentials meant for one origin do not travel to another.
            headers.erase(std::remove_if(headers.begin(), headers.end(), [](const auto& header) {
                auto name = ascii_lower(header.first);
                return name == "authorization" || name == "cookie" || name == "proxy-authorization";
            }), headers.end());
        }
        url = std::move(*next);
    }
}

// Turns the call's arguments into a checked RequestConfig, or answers the first error found. The
// address's scope is not checked here; the caller does that.
Result<RequestConfig> request_config(const FacilityArgs& args, const HttpFacility::Limits& limits)
{
    RequestConfig config;
    auto url = args.text("url");
    if (!url)
        return url.error();
    config.url = std::move(*url);
    auto method = args.optional_text("method");
    if (!method)
        return method.error();
    if (*method) {
        std::string upper = **method;
        // The transfer compares the method with "GET", "HEAD" and "POST", so "post" must become
        // "POST" here.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (!is_token(upper))
            return args.invalid("method", "an HTTP method");
        config.method = upper;
    }
    if (const Json* headers = args.find("headers")) {
        if (!headers->is_array())
            return args.invalid("headers", "a list of [name, value] pairs");
        for (const auto& pair : *headers) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return args.invalid("headers", "a list of [name, value] pairs");
            auto name = pair[0].get<std::string>();
            auto value = pair[1].get<std::string>();
            if (!is_token(name) || !is_header_value(value))
                return Error("invalid header " + lossy_utf8(name));
            config.headers.emplace_back(std::move(name), std::move(value));
        }
    }
    auto body = args.optional_text("body");
    if (!body)
        return body.error();
    if (*body) {
        auto decoded = base64_decode(**body);
        if (!decoded)
            return args.invalid("body", "Base64 text");
        // Applies to the decoded bytes, not to the longer Base64 text.
        if (decoded->size() > limits.max_request_body)
            return Error("the request body is larger than the limit of " + std::to_string(limits.max_request_body >> 20) + " MiB");
        config.body = std::move(*decoded);
    }
    auto timeout = args.optional_integer("timeoutMs");
    if (!timeout)
        return timeout.error();
    // Zero and negative values count as no time-out.
    if (*timeout && **timeout > 0)
        config.timeout_ms = **timeout;
    auto redirects = args.optional_integer("maxRedirects");
    if (!redirects)
        return redirects.error();
    // Clamped before it is narrowed to int: -3 becomes 0, so no redirect is followed, and a huge
    // number becomes the facility's maximum.
    config.max_redirects = static_cast<int>(std::clamp<std::int64_t>(redirects->value_or(limits.default_redirects), 0, limits.max_redirects));
    return config;
}

} // namespace

HttpFacility::HttpFacility(ResourceTable& resources)
    : HttpFacility(resources, Limits {})
{
}

HttpFacility::HttpFacility(ResourceTable& resources, Limits limits)
    : m_resources(resources)
    , m_limits(limits)
    , m_shared(std::make_shared<Shared>())
{
}

HttpFacility::~HttpFacility()
{
    // Cancel what still runs; the transfer threads notice at their next
    // callback, and are waited for.
    std::vector<std::weak_ptr<Resource>> requests;
    {
        // The list is swapped out so that the requests can be closed without holding this mutex,
        // which the ending threads need to lower the count.
        std::lock_guard lock(m_shared->mutex);
        requests.swap(m_shared->requests);
    }
    for (auto& weak : requests) {
        if (auto request = weak.lock())
            request->close();
    }
    std::unique_lock lock(m_shared->mutex);
    m_shared->idle.wait(lock, [&] { return m_shared->in_flight == 0; });
}

void HttpFacility::call(FacilityCall call, Reply reply)
{
    static const ScopeSet NOTHING;
    // A call without a command scope gets an empty one, so the checks below have a scope to work
    // with.
    const ScopeSet& scope = call.command_scope ? *call.command_scope : NOTHING;
    FacilityArgs args(call.args, call.key);
    const std::string& command = call.command;

    if (command == "fetch") {
        auto config = request_config(args, m_limits);
        if (!config)
            return reply(config.error());
        if (auto allowed = check_http_url(scope, config->url); !allowed)
            return reply(allowed.error());
        auto rid = m_resources.add(std::make_shared<HttpRequest>(std::move(*config), m_limits));
        if (!rid)
            return reply(rid.error());
        return reply.ok(*rid);
    }

    auto rid_value = args.integer("rid");
    if (!rid_value)
        return reply(rid_value.error());
    // Checked before the cast, which would otherwise wrap: 4294967297 would become 1 and name
    // another request.
    if (*rid_value <= 0 || *rid_value > UINT32_MAX)
        return reply(args.invalid("rid", "a request id"));
    auto rid = static_cast<std::uint32_t>(*rid_value);

    if (command == "fetch_cancel" || command == "fetch_cancel_body") {
        // An unknown rid is still answered with success, so a cancel that comes after the request
        // has gone is no error for the page.
        if (m_resources.find_as<HttpRequest>(rid))
            m_resources.close(rid);
        return reply.ok(nullptr);
    }
    auto request = m_resources.find_as<HttpRequest>(rid);
    if (!request)
        return reply.fail("no HTTP request with rid " + std::to_string(rid));

    if (command == "fetch_send") {
        // Checked again because the scope comes with each call, and it is this call's scope that
        // also judges the redirects.
        if (auto allowed = check_http_url(scope, request->config.url); !allowed)
            return reply(allowed.error());
        {
            std::lock_guard lock(m_shared->mutex);
            // Counts running transfers, not stored requests. A request refused here remains in
            // Created, so the page can send it again later.
            if (m_shared->in_flight >= m_limits.max_in_flight)
                return reply.fail("too many HTTP requests at once; try again when one has finished");
        }
        // Passes a copy of the reply, because a refused start leaves the answer to be given here.
        auto started = request->start(reply);
        if (!started)
            return reply(started.error());
        {
            std::lock_guard lock(m_shared->mutex);
            // Counted before the thread starts, so the destructor cannot miss a transfer that has
            // not begun to run.
            ++m_shared->in_flight;
            auto& requests = m_shared->requests;
            requests.erase(std::remove_if(requests.begin(), requests.end(), [](const auto& weak) { return weak.expired(); }), requests.end());
            requests.push_back(request);
        }
        // The thread is detached, so it owns what it uses: the request, a copy of the scope and
        // the shared block. The last must outlive the facility, because the destructor may return
        // as soon as the count is zero, while this thread has yet to release the mutex.
        std::thread([request, rid, scope, shared = m_shared] {
            run_transfer(request, rid, scope);
            std::lock_guard lock(shared->mutex);
            --shared->in_flight;
            shared->idle.notify_all();
        }).detach();
        return;
    }
    if (command == "fetch_read_body") {
        // True means the end of the body or its error has just been answered, so the rid is no
        // longer needed.
        if (request->read(reply))
            m_resources.forget(rid);
        return;
    }
    reply(not_supported(call.key));
}

} // namespace lumendesk
