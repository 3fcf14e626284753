/*
 * Waits for the shared mutex and returns it held until the SkillsLock goes.
 */
#include "skills_registry/skills_lock.h"

namespace lumendesk {

SkillsLock lock_skills()
{
    static std::recursive_mutex s_skills_mutex;
    return SkillsLock(s_skills_mutex);
}

} // namespace lumendesk
