#pragma once

#include "skills_fixture.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"
#include "support/temp_home.h"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace lumendesk::testing {

inline const std::string BLOCKING_REPORT =
    R"({"completeness":{"passed":true,"issues":[]},"security":{"status":"fail","risk_level":"high",)"
    R"("findings":[{"severity":"high","category":"exec","file":"run.py","line":3,"message":"runs downloaded code"}]}})";

// A home with stand-in resources: an empty built-in manifest and, in place
// of the shipped Python, a shell script that prints the validator "script"
// (the report the test chose) — or garbage for folders below
// `fail_validation_under`, so a test can make one validator run fail.
struct InstallHome {
    TempHome home;
    std::filesystem::path resources = home.path() / "resources";
    std::filesystem::path script = resources / "skills-builtin" / "skill-validator" / "scripts" / "validate.py";
    std::filesystem::path fail_marker = home.path() / "fail-validation-under";
    SkillsAppContext app { resources, "Lumendesk", "1.0.0" };
    SkillPaths paths = skill_paths(home.path());

    InstallHome()
    {
        std::filesystem::path python = resources / "python" / "bin" / "python3";
        write_file(python, "#!/bin/sh\n"
                           "if [ -f '" + fail_marker.native() + "' ]; then\n"
                           "  case \"$3\" in \"$(cat '" + fail_marker.native() + "')\"*) echo 'not a report'; exit 0;; esac\n"
                           "fi\n"
                           "cat \"$2\"\n");
        std::filesystem::permissions(python, std::filesystem::perms::owner_all);
        write_file(script, PASSING_REPORT);
        write_file(script.parent_path().parent_path() / "SKILL.md", skill_md("skill-validator"));
        write_file(resources / "skills-manifest.json", R"({"skills":[]})");
        (void)ensure_skill_dirs(paths);
        write_registry(paths, {});
    }

    void set_report(const std::string& report) { write_file(script, report); }
    void fail_validation_under(const std::filesystem::path& folder) { write_file(fail_marker, folder.native()); }

    std::filesystem::path skill(const std::string& code, bool active = true) const
    {
        return (active ? paths.skills_dir : paths.inactive_skills_dir) / code;
    }
};

// The registry entry of a locked built-in skill such as the validator.
inline SkillRegistryEntry pinned_entry(const std::string& code)
{
    auto entry = registry_entry(code, "active", "builtin");
    entry.is_pinned = true;
    return entry;
}

// Every file below a folder with its content ("" for folders), for
// comparing whole trees.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> tree;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec))
        return tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder, ec)) {
        std::string relative = std::filesystem::relative(item.path(), folder).generic_string();
        tree[relative] = item.is_regular_file() ? read_file(item.path()) : "";
    }
    return tree;
}

inline size_t entries_in(const std::filesystem::path& folder)
{
    std::error_code ec;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

} // namespace lumendesk::testing
