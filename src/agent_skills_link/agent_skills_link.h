#pragma once

// Points the agent's skills folder (~/.claude/skills) at the data folder's
// active skills (~/.lumendesk/skills) with a directory symlink, made anew at
// every start. Whatever real folder or file was there is set aside under
// ~/.claude/skills.backup.{local %Y%m%d_%H%M%S}, never deleted; the skills
// in the data folder are never touched.

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <ostream>

namespace lumendesk {

// The step of the setup sequence: reports every step on the console
// (standard output, failures on standard error) and never fails its caller.
void link_claude_skills_dir();
// The same for a given home folder (none: only the warning) and streams.
void link_claude_skills_dir(const std::optional<std::filesystem::path>& home, std::ostream& out, std::ostream& err);

// Makes `link` a directory symlink to `target`, creating the link's parent
// folder. Something that still resolves at the link's place is first moved
// to "{link}.backup" (a leftover of that name is removed). Fails with
// "Failed to remove old backup", "Failed to backup existing directory",
// "Failed to create parent directory" or "Failed to create directory symlink
// {link} -> {target}: {reason}".
VoidResult create_junction(const std::filesystem::path& target, const std::filesystem::path& link, std::ostream& out);

} // namespace lumendesk
