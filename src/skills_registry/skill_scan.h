#pragma once

#include "common/result.h"
#include "skills_registry/frontmatter.h"
#include "skills_registry/skill_paths.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumendesk {

// A skill folder found by the scan. `code` is the folder name as text (bytes
// that are not UTF-8 become U+FFFD); `path` keeps the name's own bytes.
struct ScannedSkillDir {
    std::string code;
    std::filesystem::path path;
    std::string status; // "active" in skills, "inactive" in inactive-skills
    // Its SKILL.md's front matter as the scan read it; empty when the file
    // could not be read.
    SkillFrontmatter frontmatter;
};

// A folder name present in both skills folders.
struct DuplicateSkillDir {
    std::string code;
    std::filesystem::path active_path;
    std::filesystem::path inactive_path;
};

// A skill folder whose SKILL.md cannot be read or fails the front-matter
// checks; it is in skill_dirs as well.
struct InvalidSkillDir {
    std::string code;
    std::filesystem::path path;
    std::string message;
};

struct SkillDirectoryScan {
    std::vector<ScannedSkillDir> skill_dirs;       // skills first, then inactive-skills, each in listing order
    std::vector<DuplicateSkillDir> duplicate_dirs; // in the order of the active folders
    std::vector<InvalidSkillDir> invalid_dirs;     // in the order of skill_dirs
};

// Walks skills and inactive-skills (a missing one is skipped). Only real
// folders count: files and links, even links to folders, are passed over.
// Each folder's front matter must exist and carry a non-empty name and
// description, else the folder is listed in invalid_dirs with the reason.
// Fails only when a folder cannot be listed ("Failed to read skills
// directory {path}: {reason}") or an entry cannot be read ("Failed to
// access skills directory entry: {reason}"). Writes nothing.
Result<SkillDirectoryScan> scan_skill_directories(const SkillPaths& paths);

} // namespace lumendesk
