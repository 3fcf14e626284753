#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace lumendesk {

inline constexpr std::string_view NO_HOME_DIRECTORY = "Unable to determine home directory";

// Where the skills registry keeps its data, built from a home folder at the
// start of every skills operation (nothing is cached). Building it touches
// no file.
struct SkillPaths {
    std::filesystem::path root;                // ~/.lumendesk
    std::filesystem::path skills_dir;          // root/skills: active skills
    std::filesystem::path inactive_skills_dir; // root/inactive-skills: switched-off skills
    std::filesystem::path backups_dir;         // root/skills-backups: set-aside folders of installs and uninstalls
    std::filesystem::path installs_dir;        // root/tmp/skill-installs: import stagings and downloads
    std::filesystem::path logs_dir;            // root/logs
    std::filesystem::path registry_file;       // root/skills-registry.json
    std::filesystem::path transaction_log;     // logs_dir/skill-transactions.log
    std::filesystem::path seed_state_file;     // root/builtin-seed-state.json
};

SkillPaths skill_paths(const std::filesystem::path& home);

// The current home folder, or the error "Unable to determine home directory".
Result<std::filesystem::path> require_home_dir();

// Creates root, skills_dir, inactive_skills_dir, backups_dir, installs_dir
// and logs_dir in this order, each with its missing parents. The first that
// fails ends the call with "Failed to create {folder}: {reason}"; folders
// made before it stay.
VoidResult ensure_skill_dirs(const SkillPaths& paths);

// The text under which a path is stored in records: "~/" and the rest when
// the home folder begins the path (compared component by component, so
// /home/ann does not begin /home/ann2/x), else the whole path. Bytes that
// are not UTF-8 show as U+FFFD.
std::string home_relative_path(const std::filesystem::path& path, const std::filesystem::path& home);

// The reverse: a text starting with "~/" is joined to the current home
// folder (failing with "Unable to determine home directory" when there is
// none); anything else ("~" alone included) is taken as a path unchanged.
Result<std::filesystem::path> expand_home_path(std::string_view text);

} // namespace lumendesk
