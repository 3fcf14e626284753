#pragma once

#include "skills_registry/registry_entry.h"
#include "skills_registry/skill_paths.h"
#include "support/temp_home.h"
#include "skills_registry/skills_fixture.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace lumendesk::testing {

// An installed skill in the temporary home whose front matter declares
// private configuration through `metadata` (front-matter keys and texts).
struct ConfiguredSkill {
    ConfiguredSkill(const TempHome& home, const std::string& code, Json metadata)
        : dir(skill_paths(home.path()).skills_dir / code), storage(dir / ".skilldata"), entry(registry_entry(code))
    {
        entry.metadata_raw = std::move(metadata);
        std::filesystem::create_directories(dir);
    }

    void write_form(const std::string& text) const { write_file(dir / "private-config.form.json", text); }

    std::filesystem::path dir;
    std::filesystem::path storage;
    SkillRegistryEntry entry;
};

// A declaration with one required file config.json, filled from the
// template config.template.json.
inline Json keys_metadata()
{
    return {
        { "name", "keys" },
        { "private-config-required", "true" },
        { "private-config-required-files", "config.json" },
        { "private-config-template-files", "config.json=config.template.json" },
    };
}

// A form over config.json with a required API key and an optional flag.
inline const char* KEYS_FORM = R"({
  "title": "Keys",
  "files": [
    { "file": "config.json", "label": "Config", "description": "Your keys", "required": true,
      "fields": [
        { "path": "api.key", "label": "API key", "example": "sk-...", "required": true },
        { "path": "enabled", "label": "Enabled" }
      ] }
  ]
})";

inline unsigned permission_bits(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

} // namespace lumendesk::testing
