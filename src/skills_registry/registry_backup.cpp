/*
 * Copies a registry file that would not load to a time-stamped name and answers with the path
 * used. The copy call itself decides whether a name is free, so no separate check can go stale
 * between looking and copying.
 */
#include "skills_registry/registry_backup.h"

#include "common/clock.h"
#include "common/paths.h"
#include "skills_registry/skill_files.h"

#include <string>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

Result<std::optional<fs::path>> back_up_unloadable_registry(const SkillPaths& paths)
{
    if (!exists_following_links(paths.registry_file))
        return std::optional<fs::path>();

    const std::string stem = "skills-registry-unreadable-" + compact_utc_millis(now());
    fs::path copy = paths.backups_dir / (stem + ".json");
    // Captures `copy` by reference, so the message names the path tried last.
    auto failure = [&](const std::error_code& ec) {
        return Error("Failed to back up unreadable registry " + path_text(paths.registry_file) + " to " + path_text(copy) + ": "
                     + ec.message());
    };
    std::error_code ec;
    fs::create_directories(paths.backups_dir, ec);
    if (ec)
        return failure(ec);
    // The plain name is the first try, so the numbering starts at 2: with "X.json" taken, the next
    // tries are "X-2.json" and "X-3.json".
    for (int attempt = 2;; ++attempt) {
        // Never overwrites: an existing name moves on to the next suffix.
        if (fs::copy_file(paths.registry_file, copy, fs::copy_options::none, ec))
            return std::optional<fs::path>(copy);
        // Only a name collision is retried; retrying a lasting error such as a full disk would
        // never end.
        if (ec != std::errc::file_exists)
            return failure(ec);
        copy = paths.backups_dir / (stem + "-" + std::to_string(attempt) + ".json");
    }
}

} // namespace lumendesk
