#include "skills_registry/skills_app_context.h"

#include "facilities/app_facility.h"
#include "skills_registry/app_resources.h"

namespace lumendesk {

SkillsAppContext running_app_context()
{
    return { app_resource_dir(), APP_NAME, APP_VERSION };
}

} // namespace lumendesk
