#include "skills_registry/remote_install.h"

#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/strict_json.h"
#include "common/white_space.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/import_preview.h"
#include "skills_registry/import_staging.h"
#include "skills_registry/skills_lock.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <sys/stat.h>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DOWNLOAD_FAILED = "Failed to download remote skill package: ";

// Two calls in one millisecond must not share a folder (one would delete
// the other's package): a name that is taken moves on by a millisecond.
Result<fs::path> create_download_dir(const fs::path& installs_dir)
{
    std::error_code ec;
    fs::create_directories(installs_dir, ec);
    if (ec)
        return Error("Failed to create remote skill download dir: " + ec.message());
    TimePoint stamp = now();
    for (;;) {
        fs::path folder = installs_dir / ("skill-remote-download-" + compact_utc_millis(stamp));
        if (::mkdir(folder.c_str(), 0700) == 0)
            return folder;
        if (errno != EEXIST)
            return Error("Failed to create remote skill download dir: " + std::generic_category().message(errno));
        stamp += std::chrono::milliseconds(1);
    }
}

struct RemovedOnExit {
    fs::path folder;
    ~RemovedOnExit()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

std::string refused_status_text(long status)
{
    std::string text = std::string(DOWNLOAD_FAILED) + "HTTP " + http_status_text(status);
    if (status == 401 || status == 403)
        text += ". The package URL may be a private object storage link that requires a temporary signed URL";
    return text;
}

} // namespace

Result<SkillInstallResult> install_remote_skill(const SkillsAppContext& app, std::string_view package_url,
                                                const std::optional<std::string>& expected_version,
                                                const HttpGetLimits& limits)
{
    SkillsLock lock = lock_skills();
    auto ready = ready_skill_paths(app);
    if (!ready)
        return ready.error();
    const SkillPaths paths = std::move(*ready);
    if (trim_white_space(package_url).empty())
        return Error("Package URL is required");
    auto download_dir = create_download_dir(paths.installs_dir);
    if (!download_dir)
        return download_dir.error();
    RemovedOnExit cleanup { *download_dir };
    const fs::path package_file = *download_dir / "skill.zip";

    // Skills commands on the main thread go on while the network is waited for.
    lock.unlock();
    auto response = http_get(package_url, limits);
    if (!response)
        return Error(std::string(DOWNLOAD_FAILED) + response.error().message());
    if (response->status < 200 || response->status > 299)
        return Error(refused_status_text(response->status));
    if (!response->body)
        return Error("Failed to read remote skill package: " + response->body.error().message());
    if (auto failed = replace_file_atomic(package_file, *response->body, 0600))
        return Error("Failed to persist remote skill package: " + failed.message());
    response->body = std::string(); // the file holds it now
    lock.lock();

    auto preview = preview_import(app, paths, package_file);
    if (!preview)
        return preview.error();
    auto staged = open_staged_import(paths, preview->import_token);
    if (!staged)
        return staged.error();
    // A download goes through the gate of a local import with replacing
    // allowed: it must never install a blocked package or replace a pinned
    // skill such as the validator that judges every later package.
    if (auto allowed = check_install_gate(*preview, true); !allowed) {
        std::error_code ignored;
        fs::remove_all(staged->staging_dir, ignored); // no one else knows its token
        return allowed.error();
    }
    std::string transaction(preview->conflict ? transaction_type::UPGRADE_REMOTE : transaction_type::INSTALL_REMOTE);
    return install_staged_skill(app, paths, *staged, *preview,
                                InstallSource { "repo", "repo", expected_version, std::move(transaction) });
}

Result<OrderedJson> install_remote_skill_command(const SkillsAppContext& app, std::string_view package_url,
                                                 const std::optional<std::string>& expected_version)
{
    auto result = install_remote_skill(app, package_url, expected_version);
    if (!result)
        return result.error();
    return strict_json::to_json(*result);
}

} // namespace lumendesk
