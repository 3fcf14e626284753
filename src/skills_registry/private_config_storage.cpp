#include "skills_registry/private_config_storage.h"

#include "common/atomic_file.h"
#include "common/paths.h"
#include "skills_registry/contained_path.h"

#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr mode_t PRIVATE_FILE_MODE = 0600;
constexpr fs::perms PRIVATE_FOLDER_PERMS = fs::perms::owner_all;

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

bool private_config_exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

VoidResult create_private_config_storage(const fs::path& storage)
{
    std::error_code ec;
    fs::create_directories(storage, ec);
    if (!ec)
        fs::permissions(storage, PRIVATE_FOLDER_PERMS, fs::perm_options::replace, ec);
    if (ec)
        return Error("Failed to create " + path_text(storage) + ": " + ec.message());
    return {};
}

VoidResult write_private_config_file(const fs::path& file, std::string_view bytes)
{
    if (std::error_code ec = replace_file_atomic(file, bytes, PRIVATE_FILE_MODE))
        return Error(ec.message());
    return {};
}

} // namespace lumendesk
