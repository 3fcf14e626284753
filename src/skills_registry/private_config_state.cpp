/*
 * Converts a private configuration state to JSON text and back, using the field table beside its
 * type.
 */
#include "skills_registry/private_config_state.h"

namespace lumendesk {

std::string serialize_private_config_state(const SkillPrivateConfigState& state)
{
    return strict_json::to_compact(state);
}

Result<SkillPrivateConfigState> deserialize_private_config_state(std::string_view text)
{
    return strict_json::parse<SkillPrivateConfigState>(text);
}

} // namespace lumendesk
