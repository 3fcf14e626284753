#pragma once

#include "skills_registry/registry_entry.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"
#include "support/temp_home.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumendesk::testing {

// A validator report with nothing to complain about.
inline const std::string PASSING_REPORT =
    R"({"completeness":{"passed":true,"issues":[]},"security":{"status":"pass","findings":[]}})";

// The resources shipped with the program (two built-in skills and their
// manifest), read only.
inline std::filesystem::path shipped_resources()
{
    return std::filesystem::path(LUMENDESK_SOURCE_DIR) / "resources";
}

inline SkillsAppContext app_with_resources(std::filesystem::path resources)
{
    return { std::move(resources), "Lumendesk", "1.6.16" };
}

// A SKILL.md with the given front-matter lines after name and description.
inline std::string skill_md(const std::string& name, const std::vector<std::string>& extra = {})
{
    std::string text = "---\nname: " + name + "\ndescription: About " + name + "\n";
    for (const auto& line : extra)
        text += line + "\n";
    return text + "---\n\nBody.\n";
}

// An entry as a registry would hold it, with the folder in the given status.
inline SkillRegistryEntry registry_entry(const std::string& code, const std::string& status = "active",
                                         const std::string& source_type = "external_imported")
{
    SkillRegistryEntry entry;
    entry.id = code;
    entry.code = code;
    entry.name = code;
    entry.version = "1.0.0";
    entry.status = status;
    entry.source_type = source_type;
    entry.install_path = "~/.lumendesk/" + std::string(status == "inactive" ? "inactive-skills/" : "skills/") + code;
    entry.created_at = entry.installed_at = entry.updated_at = "2020-01-01T00:00:00+00:00";
    entry.validation = default_validation_summary(source_type);
    entry.metadata_raw = Json::object();
    return entry;
}

inline void write_registry(const SkillPaths& paths, std::vector<SkillRegistryEntry> entries)
{
    SkillRegistry registry;
    registry.updated_at = "2020-01-01T00:00:00+00:00";
    registry.skills = std::move(entries);
    write_file(paths.registry_file, registry_file_text(registry));
}

// The log's lines, each parsed.
inline std::vector<Json> transaction_lines(const SkillPaths& paths)
{
    std::vector<Json> lines;
    std::string text = read_file(paths.transaction_log);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(Json::parse(text.substr(start, end - start)));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

} // namespace lumendesk::testing
