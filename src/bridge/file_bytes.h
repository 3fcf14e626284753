#pragma once

#include "dispatch/invoke.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumendesk {

// The page's byte path: whole-file reads and writes as plain requests of our
// own scheme instead of Base64 text inside a bridge message.
//   GET  lumendesk://localhost/__lumendesk/fs/read_file?path=<path>      (Range: bytes=a-b)
//   POST lumendesk://localhost/__lumendesk/fs/write_file?path=<path>[&append=1][&create=0][&mode=<decimal bits>]
// Each request must carry the header "X-Lumendesk-Bytes: 1" (so no other
// origin can make one without a refused preflight), any Origin header must
// be our own, and the web view must show one of our own pages. The call then
// goes to the fs facility like its JSON form, with the same grant and scope
// checks; a refusal or failure answers its text as a plain-text body.
inline constexpr std::string_view FILE_BYTES_PREFIX = "/__lumendesk/fs/";
inline constexpr std::string_view FILE_BYTES_HEADER = "x-lumendesk-bytes";

bool is_file_bytes_path(std::string_view path);

struct FileBytesRequest {
    std::string method;
    std::string path;  // "/__lumendesk/fs/read_file"
    std::string query; // as sent, percent-encoded
    std::map<std::string, std::string, std::less<>> headers; // names in lower case
    std::string body;
    InvokeContext context; // the web view's window and its current page
    // False once the page no longer waits for the answer (it aborted the
    // request or went away); a write then leaves the file as it was.
    std::function<bool()> still_wanted;
};

struct FileBytesResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Streamed instead of `body` when set: `length` bytes of the opened file
    // from `offset`. The receiver takes the descriptor out of `file`.
    std::shared_ptr<RawFileBytes> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// A plain-text answer that is never cached: refusals and failures.
FileBytesResponse file_bytes_text_response(int status, std::string reason, std::string text);

// Called exactly once, from any thread.
using FileBytesResponder = std::function<void(FileBytesResponse)>;

// Answers one request of the byte path through the facility host.
void serve_file_bytes(FacilityHost& facilities, FileBytesRequest request, FileBytesResponder respond);

// Ranges longer than this are answered in part (the Content-Range says how
// much); an open-ended range is streamed whole.
inline constexpr std::uint64_t MAX_BOUNDED_RANGE = 16ull << 20;

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};
enum class RangeOutcome { Whole, Partial, Unsatisfiable };
// Reads a "Range" header against a file of `size` bytes. Only a single
// "bytes=" range is honoured; anything else means the whole file.
RangeOutcome parse_byte_range(std::string_view header, std::uint64_t size, ByteRange& range, bool& open_ended);

// Decodes a query member: "+" is a space, %XX escapes are bytes.
std::string query_decode(std::string_view text);

} // namespace lumendesk
