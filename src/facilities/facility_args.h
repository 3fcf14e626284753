#pragma once

#include "common/json_text.h"
#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// Reads the arguments of one facility command. A member that is missing or
// null counts as absent; the error texts name the member and the command key
// the same way the bridge words its own argument errors.
class FacilityArgs {
public:
    FacilityArgs(const Json& args, std::string_view key);

    const Json* find(std::string_view name) const;

    Result<std::string> text(std::string_view name) const;
    Result<std::optional<std::string>> optional_text(std::string_view name) const;
    Result<bool> flag(std::string_view name, bool fallback) const;
    Result<std::int64_t> integer(std::string_view name) const;
    Result<std::optional<std::int64_t>> optional_integer(std::string_view name) const;
    Result<std::vector<std::string>> texts(std::string_view name) const;

    Error missing(std::string_view name) const;
    Error invalid(std::string_view name, std::string_view expected) const;

    const std::string& key() const { return m_key; }

private:
    const Json& m_args;
    std::string m_key;
};

} // namespace lumendesk
