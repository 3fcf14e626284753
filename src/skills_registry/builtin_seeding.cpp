/*
 * Prepares the skills folders, registry and seed state before other skills work.
 * ensure_skill_runtime notes what exists, creates the folders, and then decides from those notes
 * and the seed state file whether to seed and whether to copy the built-in folders. Seeding copies
 * first and then rebuilds the registry from what is on disk. The seed state is written last, so a
 * failed first run leaves no mark and is tried again by the next call.
 */
#include "skills_registry/builtin_seeding.h"

#include "common/clock.h"
#include "common/paths.h"
#include "common/write_all.h"
#include "skills_registry/registry_sync.h"
#include "skills_registry/skill_files.h"
#include "skills_registry/skills_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr const char* BUILTIN_SKILLS_DIR = "skills-builtin";
constexpr const char* LEGACY_SEED_FILE = "builtin-skills-state.json";

// Anything at the path, a dangling link included.
bool anything_at(const fs::path& path)
{
    // symlink_status looks at the link itself; following it would report a dangling link as
    // nothing there, and the copy would then target an occupied name.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// True as soon as the listing yields one entry, or an entry that cannot be
// read; a folder that cannot be listed counts as empty.
bool folder_has_entry(const fs::path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (true) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            found = errno != 0;
            break;
        }
        // Even an empty folder lists these two names, so they do not count as content.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Left by earlier versions, which had seeded already when it holds a
// `builtinSkillIds` array; anything unreadable counts as absent.
bool legacy_seed_file_present(const fs::path& file)
{
    auto value = read_json_file(file);
    if (!value || !value->is_object())
        return false;
    auto ids = value->find("builtinSkillIds");
    // Only the type is checked, so an empty array also means that seeding was done.
    return ids != value->end() && ids->is_array();
}

// Copies each direct subfolder whose name is still free in the skills folder and stops at the
// first failure. Folders copied before the failure stay.
VoidResult copy_builtin_folders(const fs::path& builtin_dir, const fs::path& skills_dir)
{
    std::error_code ec;
    fs::directory_iterator it(builtin_dir, ec);
    if (ec)
        return Error("Failed to read builtin skills from " + path_text(builtin_dir) + ": " + ec.message());
    auto access_failure = [](const std::error_code& error) {
        return Error("Failed to access builtin skill entry: " + error.message());
    };
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return access_failure(ec);
        fs::file_status status = it->symlink_status(ec);
        if (ec)
            return access_failure(ec);
        // The status was taken without following links, so plain files and links to folders are
        // both skipped.
        if (!fs::is_directory(status))
            continue;
        fs::path target = skills_dir / it->path().filename();
        if (anything_at(target))
            continue;
        // A true value here means failure, the reverse of the VoidResult checks elsewhere.
        if (auto failed = copy_dir_recursive(it->path(), target))
            return Error("Failed to copy builtin skill to " + path_text(target) + ": " + failed.message());
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop, so its
    // error has to be picked up here.
    if (ec)
        return access_failure(ec);
    return {};
}

} // namespace

VoidResult seed_builtin_skills(const SkillPaths& paths, const BuiltinSeedOptions& options)
{
    // A built-in folder that is unknown or missing only skips the copying; the registry is still
    // rebuilt. Copying must come first, because the sync below reads the folders.
    if (options.copy_builtin_skills && options.builtin_dir && exists_following_links(*options.builtin_dir)) {
        if (auto copied = copy_builtin_folders(*options.builtin_dir, paths.skills_dir); !copied)
            return copied;
    }
    auto manifest = load_skills_manifest(options.manifest_path);
    if (!manifest)
        return manifest.error();
    auto registry = sync_registry_with_directories(paths, *manifest, nullptr, std::nullopt);
    if (!registry)
        return registry.error();
    if (auto saved = save_registry(paths, *registry); !saved)
        return saved;
    return append_transaction_log(paths, transaction_type::BOOTSTRAP, TRANSACTION_COMPLETED, registry->skills);
}

VoidResult write_builtin_seed_state(const SkillsAppContext& app, const SkillPaths& paths, std::vector<std::string> codes)
{
    BuiltinSeedState state;
    state.seeded_at = rfc3339_utc(now());
    state.app_version = app.version;
    state.client_app = app.product_name;
    state.seeded_skill_codes = std::move(codes);
    std::string text;
    try {
        text = strict_json::to_pretty(state);
    } catch (const std::exception& error) {
        return Error(std::string("Failed to serialize builtin seed state: ") + error.what());
    }
    // Rewritten in place: only the file's existence is ever read.
    auto failure = [&](int error) {
        return Error("Failed to write builtin seed state " + path_text(paths.seed_state_file) + ": " + std::strerror(error));
    };
    int fd = ::open(paths.seed_state_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return failure(errno);
    if (!write_all(fd, text)) {
        // close may overwrite errno, so the write's error is kept first.
        int saved = errno;
        ::close(fd);
        return failure(saved);
    }
    // Some write errors show up only at close, so its result decides about success as well.
    if (::close(fd) != 0)
        return failure(errno);
    return {};
}

std::vector<std::string> builtin_skill_ids(std::span<const SkillRegistryEntry> entries)
{
    std::vector<std::string> codes;
    for (const auto& entry : entries) {
        if (entry.source_type == "builtin")
            codes.push_back(entry.code);
    }
    return codes;
}

std::vector<std::string> registry_code_list(SkillRegistry registry)
{
    std::vector<std::string> codes = builtin_skill_ids(registry.skills);
    // Byte order puts capitals before small letters: "Zeta" comes before "alpha".
    std::sort(codes.begin(), codes.end());
    return codes;
}

std::vector<std::string> sorted_code_list(const EnabledManifestSkills& manifest)
{
    std::vector<std::string> codes;
    for (const auto& [id, skill] : manifest)
        codes.push_back(id);
    std::sort(codes.begin(), codes.end());
    return codes;
}

VoidResult ensure_skill_runtime(const SkillsAppContext& app)
{
    // Held until the function returns, so the existence checks and the writes that depend on them
    // form one step for other holders of the lock.
    auto lock = lock_skills();
    auto home = require_home_dir();
    if (!home)
        return home.error();
    SkillPaths paths = skill_paths(*home);

    // These three checks must come before ensure_skill_dirs, which creates folders and would make
    // a fresh installation look like a used one.
    const bool registry_existed = exists_following_links(paths.registry_file);
    const bool skills_existed = exists_following_links(paths.skills_dir);
    const bool root_existed = exists_following_links(paths.root);

    if (auto created = ensure_skill_dirs(paths); !created)
        return created;

    BuiltinSeedOptions options;
    if (app.resource_dir)
        options.builtin_dir = *app.resource_dir / BUILTIN_SKILLS_DIR;
    options.manifest_path = find_skills_manifest(app.resource_dir);
    // Loaded on every call, even when nothing needs seeding, so a broken manifest is always
    // reported. It also supplies the fallback codes at the end.
    auto manifest = load_skills_manifest(options.manifest_path);
    if (!manifest)
        return manifest.error();

    if (exists_following_links(paths.seed_state_file)) {
        // The first run is already done, so copy_builtin_skills keeps its default of false: the
        // registry is rebuilt from the folders present, and built-in skills the user removed do
        // not come back.
        if (!registry_existed)
            return seed_builtin_skills(paths, options);
        return {};
    }

    if (!registry_existed) {
        const bool folders_in_use = folder_has_entry(paths.skills_dir) || folder_has_entry(paths.inactive_skills_dir);
        // The old seed file is consulted only when both skills folders are empty; otherwise the
        // answer would not matter.
        const bool seeded_before = !folders_in_use && legacy_seed_file_present(paths.root / LEGACY_SEED_FILE);
        // With no root folder and nothing in use, this is true and the built-in folders are
        // copied. If the root and skills folders both existed but were empty, it is false, and the
        // empty state is respected.
        options.copy_builtin_skills = !folders_in_use && !seeded_before && (!root_existed || !skills_existed);
        if (auto seeded = seed_builtin_skills(paths, options); !seeded)
            return seeded;
    }

    auto registry = load_registry(paths);
    // Read back from disk, so it covers both a registry just seeded and one that was there before.
    // If it cannot be loaded, the manifest's enabled ids are recorded instead of failing.
    std::vector<std::string> codes = registry ? registry_code_list(std::move(registry).value()) : sorted_code_list(*manifest);
    return write_builtin_seed_state(app, paths, std::move(codes));
}

Result<SkillPaths> ready_skill_paths(const SkillsAppContext& app)
{
    if (auto ready = ensure_skill_runtime(app); !ready)
        return ready.error();
    // ensure_skill_runtime returns only success or failure, so the paths are worked out again
    // here.
    auto home = require_home_dir();
    if (!home)
        return home.error();
    return skill_paths(*home);
}

} // namespace lumendesk
