#include "skills_registry/skill_status.h"

#include "common/clock.h"
#include "common/paths.h"
#include "common/rename_no_replace.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/private_config_evaluation.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skills_lock.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ACTIVE = "active";
constexpr std::string_view INACTIVE = "inactive";

const fs::path* status_folder(const SkillPaths& paths, std::string_view status)
{
    if (status == ACTIVE)
        return &paths.skills_dir;
    if (status == INACTIVE)
        return &paths.inactive_skills_dir;
    return nullptr;
}

} // namespace

Result<SkillRegistryEntry> toggle_skill_status(const SkillPaths& paths, std::string_view skill_code,
                                               std::string_view next_status)
{
    const std::string code(skill_code);
    const fs::path* destination_folder = status_folder(paths, next_status);
    if (!destination_folder)
        return Error("Unsupported skill status: " + std::string(next_status));
    auto registry = load_registry(paths);
    if (!registry)
        return registry.error();
    std::string changed_at = rfc3339_utc(now());
    auto home = require_home_dir();
    if (!home)
        return home.error();

    auto& entries = registry->skills;
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& candidate) { return candidate.code == code; });
    if (entry == entries.end())
        return Error("Skill not found in registry: " + code);
    if (entry->status == next_status)
        return *entry;
    if (entry->status == "broken")
        return Error("Skill " + code + " is marked broken and cannot be toggled automatically");
    const fs::path* source_folder = status_folder(paths, entry->status);
    if (!source_folder)
        return Error("Unsupported current skill status: " + entry->status);

    fs::path source = *source_folder / code;
    fs::path destination = *destination_folder / code;
    std::error_code ec;
    if (!fs::exists(source, ec))
        return Error("Skill directory does not exist for " + code + ": " + path_text(source));
    auto occupied = [&] { return Error("Target skill directory already exists for " + code + ": " + path_text(destination)); };
    // Anything at all, a dangling link too: the move never replaces it.
    if (fs::exists(fs::symlink_status(destination, ec)))
        return occupied();
    if (auto moved = rename_no_replace(source, destination)) {
        if (moved == std::errc::file_exists)
            return occupied();
        return Error("Failed to move skill " + code + " from " + path_text(source) + " to " + path_text(destination) + ": "
                     + moved.message());
    }

    entry->status = std::string(next_status);
    entry->install_path = home_relative_path(destination, *home);
    entry->updated_at = changed_at;
    if (auto saved = save_registry(paths, *registry); !saved) {
        std::string message = "Failed to persist skill registry for " + code + ": " + saved.error().message();
        if (auto restored = rename_no_replace(destination, source))
            message += ". Rollback failed: " + restored.message();
        return Error(message);
    }
    // The change stands even when it cannot be logged.
    (void)append_transaction_log(paths, transaction_type::TOGGLE_STATUS, TRANSACTION_COMPLETED,
                                 std::span<const SkillRegistryEntry>(&*entry, 1));
    return *entry;
}

Result<std::vector<std::string>> reconcile_skill_status_folders(const SkillPaths& paths)
{
    if (!fs::exists(paths.registry_file))
        return std::vector<std::string> {};
    auto registry = load_registry(paths);
    if (!registry)
        return registry.error();
    auto home = require_home_dir();
    if (!home)
        return home.error();
    const std::string changed_at = rfc3339_utc(now());

    std::vector<SkillRegistryEntry> changed;
    for (auto& entry : registry->skills) {
        const fs::path* own = status_folder(paths, entry.status);
        if (!own)
            continue;
        const std::string_view other_status = entry.status == ACTIVE ? INACTIVE : ACTIVE;
        const fs::path other = *status_folder(paths, other_status) / entry.code;
        std::error_code ec;
        if (entry.code.empty() || fs::exists(fs::symlink_status(*own / entry.code, ec)) || !fs::is_directory(fs::symlink_status(other, ec)))
            continue;
        entry.status = std::string(other_status);
        entry.install_path = home_relative_path(other, *home);
        entry.updated_at = changed_at;
        changed.push_back(entry);
    }
    if (changed.empty())
        return std::vector<std::string> {};
    if (auto saved = save_registry(paths, *registry); !saved)
        return Error("Failed to persist skill registry after matching it to the skill folders: " + saved.error().message());
    (void)append_transaction_log(paths, transaction_type::RECONCILE_STATUS, TRANSACTION_COMPLETED, changed);
    std::vector<std::string> codes;
    for (const auto& entry : changed)
        codes.push_back(entry.code);
    return codes;
}

VoidResult start_skill_runtime(const SkillsAppContext& app)
{
    auto lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    // A run killed while saving the registry leaves the save's temporary
    // behind. Every save of ours takes the skills lock, so none is using it
    // now. It goes before the start-up clean-up begins (the program starts
    // that after this step): that clean-up removes such a leftover by its
    // name and age, and doing so while a save of this run has opened the
    // same name again makes that save fail, the reconciliation's included.
    fs::path leftover = paths->registry_file;
    leftover.replace_extension("json.tmp");
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(leftover, ec)))
        fs::remove(leftover, ec);
    auto reconciled = reconcile_skill_status_folders(*paths);
    if (!reconciled)
        return reconciled.error();
    return {};
}

Result<SkillRegistryEntry> set_installed_skill_status(const SkillsAppContext& app, std::string_view skill_code,
                                                      std::string_view next_status)
{
    auto lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    auto entry = toggle_skill_status(*paths, skill_code, next_status);
    if (!entry)
        return entry;
    // The page puts this entry in place of the listed one: without the state
    // the listing gives it, a skill still waiting for its configuration would
    // lose its configure action and become usable.
    if (auto home = require_home_dir()) {
        // A stored install path that cannot be resolved leaves the entry as
        // stored: the switch itself has been made.
        (void)registry_private_config_state(*entry, *home);
    }
    return entry;
}

} // namespace lumendesk
