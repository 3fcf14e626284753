/*
 * Builds the set of skill folders and files from a home folder, creates the folders, and converts
 * paths to and from the "~/" text kept in records. The layout comes from joining names alone, so
 * ensure_skill_dirs has to run before code that expects the folders to exist. home_relative_path
 * is given the home folder by its caller, while expand_home_path looks up the current one, so a
 * stored text follows the home folder in force when it is read.
 */
#include "skills_registry/skill_paths.h"

#include "common/paths.h"

#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

SkillPaths skill_paths(const fs::path& home)
{
    SkillPaths paths;
    paths.root = data_dir_in(home);
    paths.skills_dir = paths.root / "skills";
    paths.inactive_skills_dir = paths.root / "inactive-skills";
    paths.backups_dir = paths.root / "skills-backups";
    paths.installs_dir = paths.root / "tmp" / "skill-installs";
    paths.logs_dir = paths.root / "logs";
    paths.registry_file = paths.root / "skills-registry.json";
    paths.transaction_log = paths.logs_dir / "skill-transactions.log";
    paths.seed_state_file = paths.root / "builtin-seed-state.json";
    return paths;
}

Result<fs::path> require_home_dir()
{
    auto home = home_dir();
    if (!home)
        return Error(std::string(NO_HOME_DIRECTORY));
    return *home;
}

VoidResult ensure_skill_dirs(const SkillPaths& paths)
{
    for (const fs::path* folder : { &paths.root, &paths.skills_dir, &paths.inactive_skills_dir, &paths.backups_dir,
                                    &paths.installs_dir, &paths.logs_dir }) {
        std::error_code ec;
        // A folder that already exists is no error here, so the call can be repeated.
        fs::create_directories(*folder, ec);
        if (ec)
            return Error("Failed to create " + path_text(*folder) + ": " + ec.message());
    }
    return {};
}

std::string home_relative_path(const fs::path& path, const fs::path& home)
{
    // Empty components come from doubled or trailing separators and carry no
    // meaning for the comparison.
    auto next_component = [](fs::path::const_iterator it, fs::path::const_iterator end) {
        while (it != end && it->empty())
            ++it;
        return it;
    };
    // With no home components to compare, the loop below would accept any path as lying under
    // home.
    if (home.empty())
        return path_text(path);
    auto home_it = next_component(home.begin(), home.end());
    auto path_it = next_component(path.begin(), path.end());
    while (home_it != home.end()) {
        if (path_it == path.end() || *path_it != *home_it)
            return path_text(path);
        home_it = next_component(std::next(home_it), home.end());
        path_it = next_component(std::next(path_it), path.end());
    }
    // A path equal to home leaves this empty and gives "~/", which expand_home_path turns back
    // into home itself.
    std::string rest;
    for (; path_it != path.end(); path_it = next_component(std::next(path_it), path.end())) {
        if (!rest.empty())
            rest += '/';
        rest += path_it->native();
    }
    return "~/" + lossy_utf8(rest);
}

Result<fs::path> expand_home_path(std::string_view text)
{
    if (text.size() < 2 || text.substr(0, 2) != "~/")
        return fs::path(std::string(text));
    auto home = require_home_dir();
    if (!home)
        return home.error();
    std::string_view rest = text.substr(2);
    // Joining an empty rest would add a trailing separator to the home path.
    if (rest.empty())
        return *home;
    return *home / std::string(rest);
}

} // namespace lumendesk
