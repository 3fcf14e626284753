/*
 * Picks out the metadata keys that state outside needs and turns them into typed items, in the
 * fixed order of the code rather than that of the metadata.
 */
#include "skills_registry/dependency_info.h"

#include <array>
#include <string_view>

namespace lumendesk {

namespace {

constexpr std::array<std::string_view, 3> COPIED_KEYS = { "requires-software", "requires-python-packages",
                                                          "requires-node-packages" };
constexpr std::string_view NETWORK_KEY = "requires-network";

Json item(std::string_view type, Json value)
{
    return Json { { "type", std::string(type) }, { "value", std::move(value) } };
}

} // namespace

SkillDependencyInfo build_dependency_info(const Json& metadata)
{
    SkillDependencyInfo info;
    if (!metadata.is_object())
        return info;
    for (std::string_view key : COPIED_KEYS) {
        auto found = metadata.find(key);
        if (found != metadata.end())
            info.items.push_back(item(key, *found));
    }
    auto network = metadata.find(NETWORK_KEY);
    // Only the string "true" counts: a JSON true or "True" adds no item. The type test comes first
    // because get_ref throws on a value that is not a string.
    if (network != metadata.end() && network->is_string() && network->get_ref<const std::string&>() == "true")
        info.items.push_back(item(NETWORK_KEY, true));
    info.requires_confirmation = !info.items.empty();
    return info;
}

} // namespace lumendesk
