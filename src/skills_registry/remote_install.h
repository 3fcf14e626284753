#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "http_client/http_get.h"
#include "skills_registry/skill_install.h"
#include "skills_registry/skills_app_context.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumendesk {

// Downloads a skill package (a ZIP archive) into its own folder
// skill-installs/skill-remote-download-{UTC %Y%m%d%H%M%S%3f}/skill.zip,
// previews it and installs it as "repo" ("install_remote", or
// "upgrade_remote" over a skill of the same code), recording
// `expected_version` as the entry's version when given. The same gate as a
// local import applies: a blocked package, and a pinned skill such as the
// validator, are never installed from a download. The download folder is
// removed whatever the outcome. Takes the skills lock, but not while the
// network is waited for.
Result<SkillInstallResult> install_remote_skill(const SkillsAppContext& app, std::string_view package_url,
                                                const std::optional<std::string>& expected_version,
                                                const HttpGetLimits& limits = {});

// The command body of install_remote_skill (run as a task).
Result<OrderedJson> install_remote_skill_command(const SkillsAppContext& app, std::string_view package_url,
                                                 const std::optional<std::string>& expected_version);

} // namespace lumendesk
