/*
 * Forwards the page's two commands to the listing and status code. The listing passes through as
 * finished text, while a changed entry is turned into JSON here; errors go back unchanged.
 */
#include "skills_registry/skills_commands.h"

#include "common/strict_json.h"
#include "skills_registry/skill_listing.h"
#include "skills_registry/skill_status.h"

namespace lumendesk {

Result<std::string> list_installed_skills_command(const SkillsAppContext& app)
{
    return list_installed_skills_text(app);
}

Result<OrderedJson> set_installed_skill_status_command(const SkillsAppContext& app, std::string_view skill_code,
                                                       std::string_view next_status)
{
    auto entry = set_installed_skill_status(app, skill_code, next_status);
    if (!entry)
        return entry.error();
    return strict_json::to_json(*entry);
}

} // namespace lumendesk
