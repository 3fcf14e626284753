/*
 * Answers page requests that read or write files as raw bytes. serve_file_bytes checks the sender
 * and the command, turns the query into JSON arguments and passes them to the facility host with a
 * shared RawFileBytes. That object carries the body in for a write and brings an open descriptor
 * back for a read. When the host replies, a write ends in an empty 204, while a read goes through
 * answer_read, which applies the Range header and either streams the descriptor or sends bytes
 * read into memory.
 */
#include "bridge/file_bytes.h"

#include "bridge/invoke_router.h"
#include "common/percent_decode.h"
#include "web_origin/own_origin.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <fmt/format.h>

namespace lumendesk {

// The fallback for a host that does not override invoke_raw, such as UnavailableFacilityHost.
// serve_file_bytes turns this error into a 400.
void FacilityHost::invoke_raw(const std::string& key, Json, const InvokeContext&, std::shared_ptr<RawFileBytes>, InvokeReply reply)
{
    reply(Error(fmt::format("Facility command {} is not available yet", key)));
}

namespace {

constexpr std::string_view READ_COMMAND = "read_file";
constexpr std::string_view WRITE_COMMAND = "write_file";

// The query's members, decoded; a later repeat of a name wins.
std::map<std::string, std::string, std::less<>> query_members(std::string_view query)
{
    std::map<std::string, std::string, std::less<>> members;
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        // The last part has no "&" after it, so the rest becomes empty and the loop ends.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty())
            continue;
        size_t eq = part.find('=');
        // Splitting comes before decoding, so an escaped separator stays inside its value:
        // "path=a%26b" gives the path "a&b". Only the first "=" splits.
        std::string name = query_decode(part.substr(0, eq));
        // A bare name such as "append" gets an empty value, which flag_member then rejects instead
        // of taking it as true.
        members[name] = eq == std::string_view::npos ? std::string() : query_decode(part.substr(eq + 1));
    }
    return members;
}

FileBytesResponse refused(std::string text)
{
    return file_bytes_text_response(403, "Forbidden", std::move(text));
}

FileBytesResponse failed(std::string text)
{
    return file_bytes_text_response(400, "Bad Request", std::move(text));
}

bool parse_number(std::string_view text, std::uint64_t& value)
{
    if (text.empty())
        return false;
    // Only decimal digits up to the end of the text pass: a sign, a space, "12x" or a value beyond
    // 64 bits fails. After a failure the value may still have changed ("12x" leaves 12), so
    // callers must not use it.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Three outcomes: the flag's value, the fallback when the name is absent, and nullopt for any
// other text, which the caller answers with an error.
std::optional<bool> flag_member(const std::map<std::string, std::string, std::less<>>& members, std::string_view name, bool fallback)
{
    auto found = members.find(name);
    if (found == members.end())
        return fallback;
    if (found->second == "1" || found->second == "true")
        return true;
    if (found->second == "0" || found->second == "false")
        return false;
    return std::nullopt;
}

// Reads `length` bytes at `offset` of the file into memory.
Result<std::string> read_range(int fd, std::uint64_t offset, std::uint64_t length)
{
    std::string bytes(static_cast<size_t>(length), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        // pread may return fewer bytes than asked for, hence the loop. It takes an explicit offset
        // and leaves the descriptor's own position alone.
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error(std::string("Failed to read the file: ") + std::strerror(errno));
        // The file ended before the range did, for example because it shrank after its size was
        // taken; the caller gets the shorter text.
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void answer_read(const FileBytesRequest& request, const std::shared_ptr<RawFileBytes>& raw, const FileBytesResponder& respond)
{
    const std::uint64_t size = raw->read_size;
    FileBytesResponse response;
    response.headers = { { "Content-Type", "application/octet-stream" }, { "Accept-Ranges", "bytes" }, { "Cache-Control", "no-store" } };
    ByteRange range;
    bool open_ended = false;
    auto range_header = request.headers.find("range");
    // A Range header that cannot be used also yields Whole, so it is answered with the default
    // status 200 and the full file.
    RangeOutcome outcome = range_header == request.headers.end()
        ? RangeOutcome::Whole
        : parse_byte_range(range_header->second, size, range, open_ended);
    if (outcome == RangeOutcome::Unsatisfiable) {
        FileBytesResponse unsatisfiable = file_bytes_text_response(416, "Range Not Satisfiable", "The requested range is outside the file");
        unsatisfiable.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
        return respond(std::move(unsatisfiable));
    }
    if (outcome == RangeOutcome::Whole) {
        // An unranged read counts as open-ended, so the file is streamed whatever its size and not
        // held in memory.
        range = { 0, size };
        open_ended = true;
    } else {
        response.status = 206;
        response.reason = "Partial Content";
    }
    if (open_ended) {
        // To the end of the file: streamed from the descriptor.
        response.file = raw;
        response.offset = range.first;
        response.length = range.length;
    } else {
        // Only ranges that stop before the end of the file come here, so at most MAX_BOUNDED_RANGE
        // bytes are held in memory.
        auto bytes = read_range(raw->read_file.get(), range.first, range.length);
        if (!bytes)
            return respond(failed(bytes.error().message()));
        // The count really read replaces the one asked for, and must do so before the two length
        // headers below are written from it.
        range.length = bytes->size();
        response.body = std::move(*bytes);
    }
    // The header names the last byte, not the one past it: first 100 and length 50 give "bytes
    // 100-149". With length 0 nothing is subtracted, as 0 - 1 would wrap.
    if (outcome == RangeOutcome::Partial)
        response.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.first + range.length - (range.length ? 1 : 0), size));
    response.headers.emplace_back("Content-Length", std::to_string(range.length));
    respond(std::move(response));
}

} // namespace

FileBytesResponse file_bytes_text_response(int status, std::string reason, std::string text)
{
    FileBytesResponse response;
    response.status = status;
    response.reason = std::move(reason);
    response.headers = { { "Content-Type", "text/plain; charset=utf-8" }, { "Cache-Control", "no-store" } };
    response.body = std::move(text);
    return response;
}

bool is_file_bytes_path(std::string_view path)
{
    return path.starts_with(FILE_BYTES_PREFIX);
}

std::string query_decode(std::string_view text)
{
    std::string spaced(text);
    // "+" has to be replaced before the escapes are decoded, or an escaped plus would turn into a
    // space as well: "a+b%2Bc" gives "a b+c".
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return percent_decode(spaced);
}

RangeOutcome parse_byte_range(std::string_view header, std::uint64_t size, ByteRange& range, bool& open_ended)
{
    constexpr std::string_view UNIT = "bytes=";
    while (!header.empty() && header.front() == ' ')
        header.remove_prefix(1);
    while (!header.empty() && header.back() == ' ')
        header.remove_suffix(1);
    if (!header.starts_with(UNIT))
        return RangeOutcome::Whole;
    std::string_view spec = header.substr(UNIT.size());
    size_t dash = spec.find('-');
    // A list such as "bytes=0-1,5-6" is not split up; the whole file is the answer.
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos)
        return RangeOutcome::Whole;
    std::string_view first_text = spec.substr(0, dash);
    std::string_view last_text = spec.substr(dash + 1);
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (first_text.empty()) {
        // The last N bytes.
        std::uint64_t suffix = 0;
        if (!parse_number(last_text, suffix))
            return RangeOutcome::Whole;
        if (suffix == 0 || size == 0)
            return RangeOutcome::Unsatisfiable;
        // A suffix longer than the file is cut to it: "bytes=-500" of 200 bytes gives first 0 and
        // length 200, and size - suffix cannot wrap.
        suffix = std::min(suffix, size);
        range = { size - suffix, suffix };
        open_ended = true;
        return RangeOutcome::Partial;
    }
    if (!parse_number(first_text, first))
        return RangeOutcome::Whole;
    // This also catches every start in an empty file, so size - 1 below cannot wrap.
    if (first >= size)
        return RangeOutcome::Unsatisfiable;
    if (last_text.empty()) {
        range = { first, size - first };
        open_ended = true;
        return RangeOutcome::Partial;
    }
    // A reversed range such as "bytes=9-3" is ignored, not refused.
    if (!parse_number(last_text, last) || last < first)
        return RangeOutcome::Whole;
    last = std::min(last, size - 1);
    // "bytes=0-19999999" of a 30000000-byte file is cut to 16777216 bytes and answered as "bytes
    // 0-16777215/30000000"; the page has to ask again for the rest.
    std::uint64_t length = std::min(last - first + 1, MAX_BOUNDED_RANGE);
    // A bounded range that reaches the last byte is streamed like an open-ended one: "bytes=0-99"
    // of 100 bytes gives 0 + 100 == 100.
    open_ended = first + length == size;
    range = { first, length };
    return RangeOutcome::Partial;
}

void serve_file_bytes(FacilityHost& facilities, FileBytesRequest request, FileBytesResponder respond)
{
    // Our own page, asking in its own name; nothing else reaches the files.
    auto origin = request.headers.find("origin");
    auto marker = request.headers.find(FILE_BYTES_HEADER);
    // A missing Origin header is accepted, a different one is not; the marker header must be
    // present and exactly "1".
    if (!is_own_page(request.context.page_url) || (origin != request.headers.end() && origin->second != OWN_ORIGIN)
        || marker == request.headers.end() || marker->second != "1")
        return respond(refused(FOREIGN_PAGE_TEXT));

    // The path must already have passed is_file_bytes_path: substr throws on one shorter than the
    // prefix.
    std::string_view command = std::string_view(request.path).substr(FILE_BYTES_PREFIX.size());
    const bool reads = command == READ_COMMAND && (request.method == "GET" || request.method == "HEAD");
    const bool writes = command == WRITE_COMMAND && (request.method == "POST" || request.method == "PUT");
    if (!reads && !writes)
        return respond(file_bytes_text_response(404, "Not Found", fmt::format("No byte command {} {}", request.method, command)));

    auto members = query_members(request.query);
    auto path = members.find("path");
    const std::string key = fmt::format("plugin:fs|{}", command);
    if (path == members.end())
        return respond(failed(fmt::format("command {} missing required key path", key)));
    Json args = Json::object();
    args["path"] = path->second;
    // Shared with the reply callback below, so it lives until the host has answered.
    auto raw = std::make_shared<RawFileBytes>();
    if (writes) {
        auto append = flag_member(members, "append", false);
        auto create = flag_member(members, "create", true);
        if (!append || !create)
            return respond(failed(fmt::format("invalid args for command {}: append and create are 0 or 1", key)));
        args["append"] = *append;
        args["create"] = *create;
        if (auto mode = members.find("mode"); mode != members.end()) {
            std::uint64_t bits = 0;
            // The digits are read as decimal, so the permission bits 0644 are sent as 420.
            if (!parse_number(mode->second, bits))
                return respond(failed(fmt::format("invalid args for command {}: mode is a number", key)));
            args["mode"] = bits;
        }
        // A body shorter (or longer) than it said it would be is not the
        // file the page sent: nothing of it is written.
        if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
            std::uint64_t declared = 0;
            if (!parse_number(length->second, declared) || declared != request.body.size())
                return respond(failed(fmt::format("The request body did not arrive whole: {} of {} bytes", request.body.size(),
                                                  length->second)));
        }
        // Asked just before the body is handed over; the same function goes along in raw so that
        // the host can ask again later.
        if (request.still_wanted && !request.still_wanted())
            return respond(failed("The request was given up"));
        raw->write_bytes = std::move(request.body);
        raw->still_wanted = request.still_wanted;
    }
    // The callback shares ownership, which keeps the context and the Range header alive if the
    // host answers after this function has returned.
    auto shared_request = std::make_shared<FileBytesRequest>(std::move(request));
    shared_request->body.clear();
    facilities.invoke_raw(key, std::move(args), shared_request->context, raw,
        [writes, raw, shared_request, respond = std::move(respond)](Result<OrderedJson> result) {
            if (!result) {
                const std::string& text = result.error().message();
                // The status hangs on the wording of the host's error: these two forms give 403,
                // every other text 400. Rewording them there changes what the page sees.
                bool refusal = text.starts_with("forbidden path") || text.ends_with("not allowed by ACL");
                return respond(refusal ? refused(text) : failed(text));
            }
            if (writes) {
                FileBytesResponse done;
                done.status = 204;
                done.reason = "No Content";
                done.headers = { { "Cache-Control", "no-store" } };
                return respond(std::move(done));
            }
            // A host may report success without having opened a file; there is then nothing to
            // read from.
            if (!raw->read_file.valid())
                return respond(failed("The file could not be opened"));
            answer_read(*shared_request, raw, respond);
        });
}

} // namespace lumendesk
