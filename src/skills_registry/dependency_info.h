#pragma once

#include "common/json_text.h"
#include "skills_registry/registry_entry.h"

namespace lumendesk {

// What a skill says it needs outside itself, from its front-matter metadata:
// one {type, value} item for each of "requires-software",
// "requires-python-packages" and "requires-node-packages" it holds (the value
// copied whole, whatever it is), then {"requires-network", true} when
// "requires-network" is exactly the text "true". Confirmation is required
// exactly when there is an item. Metadata that is not an object gives none.
SkillDependencyInfo build_dependency_info(const Json& metadata);

} // namespace lumendesk
