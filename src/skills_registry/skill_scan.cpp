/*
 * Lists the skill folders on disk and notes which are unusable and which exist twice.
 * scan_skill_directories runs scan_folder over the active and then the inactive folder; both runs
 * append to one shared result, while each fills its own table of raw folder names. The tables are
 * compared after both runs to find names present on both sides. An unusable SKILL.md is recorded
 * and the walk goes on, whereas an error in listing a folder ends the whole scan.
 */
#include "skills_registry/skill_scan.h"

#include "common/paths.h"
#include "common/white_space.h"
#include "skills_registry/frontmatter.h"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// Why a folder whose SKILL.md reads as `frontmatter` is not a usable skill,
// or none.
std::optional<std::string> rejection(const SkillFrontmatter& frontmatter)
{
    if (frontmatter.metadata.empty())
        return "SKILL.md frontmatter is missing or invalid";
    // A value of nothing but white space counts as missing.
    auto blank = [](const std::optional<std::string>& value) { return !value || trim_white_space(*value).empty(); };
    if (blank(frontmatter.name))
        return "SKILL.md frontmatter is missing required field: name";
    if (blank(frontmatter.description))
        return "SKILL.md frontmatter is missing required field: description";
    return std::nullopt;
}

// Folder name (its own bytes) -> path, in listing order.
using FolderTable = std::vector<std::pair<std::string, fs::path>>;

VoidResult scan_folder(const fs::path& folder, const char* status, SkillDirectoryScan& scan, FolderTable& table)
{
    struct stat info {};
    // stat follows links, so the folder itself may be a link, unlike the entries inside it.
    if (::stat(folder.c_str(), &info) != 0)
        return {};
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return Error("Failed to read skills directory " + path_text(folder) + ": " + ec.message());
    // A failed increment turns the iterator into the end iterator, so the loop just stops and the
    // error shows in the check after it.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        fs::file_status kind = it->symlink_status(ec);
        if (ec)
            return Error("Failed to access skills directory entry: " + ec.message());
        if (!fs::is_directory(kind))
            continue;
        fs::path name = it->path().filename();
        fs::path path = folder / name;
        std::string code = path_text(name);
        // Read once: the registry's rebuild takes its entries from the same
        // front matter.
        auto frontmatter = parse_skill_frontmatter(path);
        if (!frontmatter)
            scan.invalid_dirs.push_back({ code, path, frontmatter.error().message() });
        else if (auto message = rejection(*frontmatter))
            scan.invalid_dirs.push_back({ code, path, *message });
        // The front matter is moved out here, so rejection must have read it before.
        scan.skill_dirs.push_back({ code, path, status, frontmatter ? std::move(*frontmatter) : SkillFrontmatter {} });
        // The table keeps raw bytes because two different names with bad bytes can have the same
        // lossy text.
        table.emplace_back(name.native(), path);
    }
    if (ec)
        return Error("Failed to access skills directory entry: " + ec.message());
    return {};
}

} // namespace

Result<SkillDirectoryScan> scan_skill_directories(const SkillPaths& paths)
{
    SkillDirectoryScan scan;
    FolderTable active;
    FolderTable inactive;
    if (auto scanned = scan_folder(paths.skills_dir, "active", scan, active); !scanned)
        return scanned.error();
    if (auto scanned = scan_folder(paths.inactive_skills_dir, "inactive", scan, inactive); !scanned)
        return scanned.error();

    // Names within one folder are unique, so the map drops nothing.
    std::map<std::string, fs::path> inactive_by_name(inactive.begin(), inactive.end());
    for (const auto& [name, active_path] : active) {
        auto match = inactive_by_name.find(name);
        if (match != inactive_by_name.end())
            scan.duplicate_dirs.push_back({ lossy_utf8(name), active_path, match->second });
    }
    return scan;
}

} // namespace lumendesk
