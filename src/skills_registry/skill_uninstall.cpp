/*
 * Uninstalls a skill in stages that can be undone until the registry has been refreshed.
 * remove_installed_skill takes a registry snapshot, moves the skill's folders into the backups
 * folder, refreshes the registry, and only then deletes the moved folders. A failed move or
 * refresh sends the folders already moved back to their places, and a failed refresh also restores
 * the snapshot if there is one. The command wrapper takes the skills lock first and turns the
 * resulting entries into JSON.
 */
#include "skills_registry/skill_uninstall.h"

#include "common/clock.h"
#include "common/paths.h"
#include "common/rename_no_replace.h"
#include "common/strict_json.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/registry_refresh.h"
#include "skills_registry/registry_snapshot.h"
#include "skills_registry/skill_files.h"
#include "skills_registry/skills_lock.h"

#include <algorithm>
#include <optional>
#include <ranges>
#include <string>
#include <system_error>
#include <utility>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// A code reaches the file system as one folder name below skills and
// inactive-skills; anything that could name another place is no skill.
bool names_one_folder(std::string_view code)
{
    // The length 4 makes the zero byte part of the set; without it the view would end before that
    // byte. "a/b" and ".." are refused, while "..a" passes.
    return !code.empty() && code != "." && code != ".." && code.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

struct StagedCopy {
    fs::path original;
    fs::path staged;
};

void move_back(const std::vector<StagedCopy>& moved)
{
    for (const auto& copy : std::views::reverse(moved))
        (void)rename_no_replace(copy.staged, copy.original);
}

} // namespace

std::vector<fs::path> existing_paths_only(std::vector<fs::path> candidates)
{
    std::erase_if(candidates, [](const fs::path& candidate) { return !exists_following_links(candidate); });
    return candidates;
}

Result<std::vector<SkillRegistryEntry>> remove_installed_skill(const SkillsAppContext& app, const SkillPaths& paths,
                                                               std::string_view skill_code)
{
    if (auto made = ensure_skill_dirs(paths); !made)
        return made.error();
    const std::string code(skill_code);
    auto not_installed = [&] { return Error("Skill " + code + " is not installed"); };
    if (!names_one_folder(code))
        return not_installed();

    // Taken before any folder moves, so that it holds the state to go back to.
    std::optional<RegistrySnapshot> snapshot = take_registry_snapshot(paths);
    std::optional<SkillRegistryEntry> entry;
    if (snapshot) {
        auto& skills = snapshot->registry.skills;
        auto found = std::find_if(skills.begin(), skills.end(), [&](const auto& candidate) { return candidate.code == code; });
        if (found != skills.end())
            entry = *found;
    }
    if (entry && entry->is_pinned)
        return Error("Skill " + code + " does not support uninstall and can only be disabled");

    const fs::path inactive_copy = paths.inactive_skills_dir / code;
    auto folders = existing_paths_only({ paths.skills_dir / code, inactive_copy });
    // An entry without a folder, or a folder without an entry, is still enough to go on.
    if (!entry && folders.empty())
        return not_installed();

    std::vector<StagedCopy> moved;
    for (const auto& folder : folders) {
        // The label keeps the two staged names apart when both copies are moved within the same
        // millisecond.
        std::string label = folder == inactive_copy ? "inactive" : "active";
        fs::path staged = paths.backups_dir / (code + "-uninstall-" + label + "-" + compact_utc_millis(now()));
        if (auto failed = rename_no_replace(folder, staged)) {
            move_back(moved);
            return Error("Failed to stage skill " + code + " for uninstall from " + path_text(folder) + ": " + failed.message());
        }
        moved.push_back({ folder, std::move(staged) });
    }

    // Runs while the folders are out of their places but not yet deleted, so a failure can still
    // be undone.
    auto refreshed = refresh_skills_registry(app, paths, std::nullopt);
    if (!refreshed) {
        move_back(moved);
        if (snapshot)
            restore_registry_snapshot(paths, *snapshot);
        return Error("Failed to refresh skill registry after uninstall: " + refreshed.error().message());
    }
    for (const auto& copy : moved) {
        // A staged folder that cannot be deleted stays in backups and does not fail the uninstall.
        std::error_code ignored;
        fs::remove_all(copy.staged, ignored);
    }

    // Stays empty for a folder that had no registry entry; otherwise it shows the entry as it was
    // before the refresh.
    std::span<const SkillRegistryEntry> logged;
    if (entry)
        logged = std::span<const SkillRegistryEntry>(&*entry, 1);
    if (auto appended = append_transaction_log(paths, transaction_type::UNINSTALL_SKILL, TRANSACTION_COMPLETED, logged);
        !appended)
        return appended.error();
    return refreshed;
}

Result<OrderedJson> uninstall_installed_skill_command(const SkillsAppContext& app, std::string_view skill_code)
{
    // Held until the return, so preparing the paths and removing the skill happen under one lock.
    SkillsLock lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    auto entries = remove_installed_skill(app, *paths, skill_code);
    if (!entries)
        return entries.error();
    return strict_json::to_json(*entries);
}

} // namespace lumendesk
