/*
 * Resolves the names a package gives to paths inside its skill folder, and creates and writes
 * there through folder descriptors. The path functions check a name and return a path; the two
 * writing functions take such a path and resolve it afresh with reach_folder, since links may have
 * changed in between. From there on they work relative to the descriptor of the real skill folder.
 * Both repeat the whole attempt while the error is ELOOP, the errno for a link met where none may
 * be followed.
 */
#include "skills_registry/private_config_storage.h"

#include "common/beneath.h"
#include "common/paths.h"
#include "common/unique_fd.h"
#include "skills_registry/contained_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr mode_t PRIVATE_FILE_MODE = 0600;

} // namespace

Result<fs::path> private_config_storage_folder(const fs::path& skill_dir, const SkillPrivateConfigSpec& spec)
{
    std::string_view name = spec.storage_dir ? std::string_view(*spec.storage_dir) : DEFAULT_STORAGE_DIR;
    auto storage = contained_path(skill_dir, skill_dir, name);
    if (!storage)
        return Error("Private config storage folder " + std::string(name) + " must stay inside the skill folder: "
                     + storage.error().message());
    return storage;
}

Result<fs::path> private_config_file(const fs::path& skill_dir, const fs::path& storage, std::string_view name)
{
    auto file = contained_path(skill_dir, storage, name);
    if (!file)
        return Error("Private config file " + std::string(name) + " must stay inside the skill folder: "
                     + file.error().message());
    return file;
}

Result<fs::path> private_config_target(const fs::path& skill_dir, const fs::path& storage, std::string_view name)
{
    fs::path declared { std::string(name) };
    auto refuse = [&](const char* why) {
        return Error("Private config file " + std::string(name) + " must stay inside the storage folder: " + why);
    };
    if (declared.has_root_name() || declared.has_root_directory())
        return refuse("the path is not relative");
    // Even "a/../b" is refused, though it reads as "b": if "a" is a link, the system would go to
    // the parent of the link's destination.
    for (const auto& part : declared) {
        if (part == "..")
            return refuse("the path has a parent-folder component");
    }
    // The text cannot show where links lead, so the containment check still has to follow.
    return private_config_file(skill_dir, storage, name);
}

bool private_config_exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

namespace {

// `path` below the real skill folder, held open: the skill folder and the
// path of `path`'s folder below it with its links resolved. Answers 0 or an
// errno (EXDEV when the folder leads out of the skill folder).
struct InSkill {
    // Owns the descriptor that `folder` is relative to, so the object must outlive the calls that
    // use root.get().
    UniqueFd root;
    std::string folder; // below root, plain components, "" for root itself
};

int reach_folder(const fs::path& skill_dir, const fs::path& folder, InSkill& out)
{
    std::error_code ec;
    fs::path real_root = fs::canonical(skill_dir, ec);
    if (ec)
        return ec.value();
    // Tolerates a missing end of the path, while canonical above fails when the skill folder does
    // not exist.
    fs::path real_folder = fs::weakly_canonical(folder, ec);
    if (ec)
        return ec.value();
    // Both sides have their links resolved, so comparing components is meaningful. With root /s/a,
    // the folder /s/a/d gives "d", /s/b gives "../b" and so EXDEV, and /s/a itself gives ".",
    // stored as "".
    fs::path relative = real_folder.lexically_relative(real_root);
    if (relative.empty() || *relative.begin() == "..")
        return EXDEV;
    int fd = beneath::open_real_folder(real_root);
    if (fd < 0)
        return -fd;
    out.root = UniqueFd(fd);
    out.folder = relative == "." ? std::string() : relative.native();
    return 0;
}

// Bounds the retries, so links that keep changing end in an error and not in an endless loop.
constexpr int ATTEMPTS = 8;

std::string system_text(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

VoidResult create_private_config_storage(const fs::path& skill_dir, const fs::path& storage)
{
    // Starting with ELOOP lets the loop begin; success or a different error ends it, because
    // `continue` tests the condition again.
    int error = ELOOP;
    for (int attempt = 0; attempt < ATTEMPTS && error == ELOOP; ++attempt) {
        InSkill reached;
        // The part of the storage folder that exists already is resolved
        // through its links; the rest is made below it.
        fs::path existing = storage.lexically_normal();
        fs::path missing;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as existing and is not
        // taken for a folder to make. With only /s/a present, /s/a/b/c ends as existing "/s/a" and
        // missing "b/c".
        while (!existing.empty() && existing.has_relative_path() && !fs::exists(fs::symlink_status(existing, ec))) {
            missing = missing.empty() ? existing.filename() : existing.filename() / missing;
            existing = existing.parent_path();
        }
        error = reach_folder(skill_dir, existing, reached);
        if (error != 0)
            continue;
        std::string relative = reached.folder;
        if (!missing.empty())
            relative = relative.empty() ? missing.native() : relative + "/" + missing.native();
        int fd = beneath::make_folders(reached.root.get(), relative, 0700);
        if (fd < 0) {
            error = -fd;
            continue;
        }
        ::close(fd);
        // fchmod fails on a descriptor opened with O_PATH, so the folder is opened for reading.
        int opened = beneath::open(reached.root.get(), relative, O_RDONLY | O_DIRECTORY);
        if (opened < 0) {
            error = -opened;
            continue;
        }
        UniqueFd folder(opened);
        // The mode given at creation does not change a folder that was already there; this does.
        // Using the descriptor ties the change to the folder just opened, whatever its path names
        // by now.
        error = ::fchmod(folder.get(), 0700) == 0 ? 0 : errno;
    }
    if (error != 0)
        return Error("Failed to create " + path_text(storage) + ": " + system_text(error));
    return {};
}

VoidResult write_private_config_file(const fs::path& skill_dir, const fs::path& file, std::string_view bytes)
{
    int error = ELOOP;
    for (int attempt = 0; attempt < ATTEMPTS && error == ELOOP; ++attempt) {
        InSkill reached;
        // Only the parent is resolved. The file's own name stays as it is, so a link there is not
        // followed.
        error = reach_folder(skill_dir, file.parent_path(), reached);
        if (error != 0)
            continue;
        int fd = beneath::open(reached.root.get(), reached.folder, O_PATH | O_DIRECTORY);
        if (fd < 0) {
            error = -fd;
            continue;
        }
        UniqueFd folder(fd);
        error = -beneath::replace_with_bytes(folder.get(), file.filename().native(), PRIVATE_FILE_MODE, bytes);
    }
    // No path is added here, because copy_template puts the target and the template in front of
    // the reason.
    if (error != 0)
        return Error(system_text(error));
    return {};
}

} // namespace lumendesk
