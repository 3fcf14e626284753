#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "common/unique_fd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lumendesk {

// Who is calling: filled in by the bridge from the web view, never by the page.
struct InvokeContext {
    std::string window_label; // "main"
    std::string page_url;     // the web view's current URI when the message arrived
};

// The answer to one call: a JSON value or the plain error text. Called
// exactly once; it may be called from any thread (the bridge moves the answer
// to the main thread before it touches the web view).
using InvokeReply = std::function<void(Result<OrderedJson>)>;

// An answer its command wrote as JSON text itself, straight from where the
// values were read (a page's SQL rows), instead of as a tree of values that
// the bridge would write out again: a binary value of this subtype holding
// the text. The bridge sends the text as it is, so it must be one valid JSON
// value in UTF-8.
inline constexpr std::uint64_t JSON_TEXT_SUBTYPE = 0x6a736f6e; // "json"

inline OrderedJson json_text_answer(OrderedJson::binary_t::container_type text)
{
    return OrderedJson::binary(std::move(text), JSON_TEXT_SUBTYPE);
}

// The same of text written into a string: copied in one go (a copy made
// element by element through the iterators cost a listing of 20,000
// skills several milliseconds).
inline OrderedJson copied_json_text_answer(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return json_text_answer(OrderedJson::binary_t::container_type(bytes, bytes + text.size()));
}

// The text of such an answer; empty when `value` is an ordinary value.
inline std::string_view answered_json_text(const OrderedJson& value)
{
    if (!value.is_binary() || !value.get_binary().has_subtype() || value.get_binary().subtype() != JSON_TEXT_SUBTYPE)
        return {};
    const auto& bytes = value.get_binary();
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

// The contents of a whole-file read or write that travel beside the JSON
// call (the page's byte path) instead of as Base64 inside it.
struct RawFileBytes {
    std::string write_bytes; // write_file: the contents to write
    // write_file: false once the page has given the request up (an aborted
    // fetch, a page gone); the write then leaves the file as it was.
    std::function<bool()> still_wanted;
    UniqueFd read_file;      // read_file: the opened file
    std::uint64_t read_size = 0;
};

// The facility side of the bridge: every "plugin:<facility>|<command>" key
// goes here, after the bridge has checked the sender's origin.
class FacilityHost {
public:
    virtual ~FacilityHost() = default;
    // `args` is handed over, not copied: page values are never copied whole.
    virtual void invoke(const std::string& key, Json args, const InvokeContext& context, InvokeReply reply) = 0;
    // The same call with its file contents in `raw`: admitted and checked
    // exactly like invoke(); only "plugin:fs|read_file" and
    // "plugin:fs|write_file" take raw bytes. A host without files refuses.
    virtual void invoke_raw(const std::string& key, Json args, const InvokeContext& context, std::shared_ptr<RawFileBytes> raw,
        InvokeReply reply);
    // Start, on the facilities' own threads, what the page's first calls
    // would otherwise wait for, so that it runs while the page still loads:
    // prepare() opens the database, connect_storage_ahead() connects to the
    // protected storage. Those calls answer exactly as they would have; a
    // failure here is met again by the call that needs it.
    virtual void prepare() {}
    virtual void connect_storage_ahead() {}
};

} // namespace lumendesk
