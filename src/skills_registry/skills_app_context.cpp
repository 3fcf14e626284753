/*
 * Gathers the values on each call, matched to the struct's fields by position.
 */
#include "skills_registry/skills_app_context.h"

#include "common/app_identity.h"
#include "common/app_resources.h"

namespace lumendesk {

SkillsAppContext running_app_context()
{
    return { app_resource_dir(), APP_NAME, APP_VERSION };
}

} // namespace lumendesk
