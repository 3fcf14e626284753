#pragma once

#include "skills_fixture.h"
#include "support/temp_home.h"

#include <filesystem>
#include <string>

namespace lumendesk::testing {

// A home with resources whose stand-in interpreter prints the validator
// "script" (which holds the report to give) and notes the folder it was
// asked about.
struct ImportHome {
    TempHome home;
    std::filesystem::path resources = home.path() / "resources";
    std::filesystem::path script = resources / "skills-builtin" / "skill-validator" / "scripts" / "validate.py";
    std::filesystem::path calls = home.path() / "validator-calls";
    SkillsAppContext app { resources, "Lumendesk", "1.0.0" };
    SkillPaths paths = skill_paths(home.path());

    ImportHome()
    {
        std::filesystem::path python = resources / "python" / "bin" / "python3";
        write_file(python, "#!/bin/sh\necho \"$3\" >> \"" + calls.native() + "\"\ncat \"$2\"\n");
        std::filesystem::permissions(python, std::filesystem::perms::owner_all);
        set_report(PASSING_REPORT);
    }

    void set_report(const std::string& report) const { write_file(script, report); }

    std::string interpreter() const { return (resources / "python" / "bin" / "python3").native(); }

    // A package folder with SKILL.md (and any extra files) below the home.
    std::filesystem::path package(const std::string& name, const std::string& skill_md_text) const
    {
        std::filesystem::path dir = home.path() / "packages" / name;
        write_file(dir / "SKILL.md", skill_md_text);
        return dir;
    }
};

} // namespace lumendesk::testing
