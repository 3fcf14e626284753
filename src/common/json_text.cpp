#include "common/json_text.h"

namespace lumendesk {

namespace {

template <typename J>
std::string dump(const J& value, int indent)
{
    return value.dump(indent, ' ', false, J::error_handler_t::replace);
}

} // namespace

std::string json_compact(const Json& value) { return dump(value, -1); }
std::string json_compact(const OrderedJson& value) { return dump(value, -1); }
std::string json_pretty(const Json& value) { return dump(value, 2); }
std::string json_pretty(const OrderedJson& value) { return dump(value, 2); }

} // namespace lumendesk
