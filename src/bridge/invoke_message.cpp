#include "bridge/invoke_message.h"

#include "common/base64.h"
#include "dispatch/invoke.h"

#include <fmt/format.h>

namespace lumendesk {

namespace {

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    auto decoded = base64_decode(text, LoneDigit::Dropped);
    if (!decoded)
        return Error(INVALID_MESSAGE_TEXT);
    return std::vector<std::uint8_t>(decoded->begin(), decoded->end());
}

} // namespace

std::string nested_too_deeply_text(std::string_view command)
{
    return fmt::format("The arguments of {} are nested too deeply", command);
}

Result<InvokeMessage> parse_invoke_message(std::string_view text)
{
    // The parser itself keeps no recursion, but everything after it does
    // (copies, comparisons, conversions): containers below the limit are
    // dropped while parsing, so a page never hands us a value deeper than
    // MAX_ARGUMENT_DEPTH. The message object is level 0, its "args" level 1.
    bool too_deep = false;
    auto limit_depth = [&too_deep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) && depth > MAX_ARGUMENT_DEPTH) {
            too_deep = true;
            return false;
        }
        return true;
    };
    Json message = Json::parse(text, limit_depth, false);
    if (message.is_discarded() || !message.is_object())
        return Error(INVALID_MESSAGE_TEXT);
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string())
        return Error(INVALID_MESSAGE_TEXT);
    if (too_deep)
        return Error(nested_too_deeply_text(command->get_ref<const std::string&>()));

    InvokeMessage invoke;
    invoke.command = command->get<std::string>();
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        if (!bytes->is_string())
            return Error(INVALID_MESSAGE_TEXT);
        auto decoded = decode_base64(bytes->get_ref<const std::string&>());
        if (!decoded)
            return decoded.error();
        invoke.payload = BytesPayload { std::move(*decoded) };
        return invoke;
    }
    auto args = message.find("args");
    invoke.payload = args == message.end() ? Json::object() : std::move(*args);
    return invoke;
}

std::string invoke_reply_text(const Result<OrderedJson>& result)
{
    // The text of {"ok":…,"value"/"error":…} written around the value's own
    // text, so a large answer is never copied whole first.
    std::string text = result ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    if (std::string_view written = result ? answered_json_text(*result) : std::string_view(); !written.empty()) {
        text.reserve(text.size() + written.size() + 1);
        text += written;
    } else {
        text += result ? json_compact(result.value()) : json_compact(OrderedJson(result.error().message()));
    }
    text += '}';
    return text;
}

} // namespace lumendesk
