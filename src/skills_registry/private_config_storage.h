#pragma once

// Where a skill's private configuration is kept and how its files are
// written. The files hold the user's keys: the storage folder is made
// private to the user (0700), every file is written 0600 through a
// temporary file and a rename, and no name a package gives leads outside the
// skill folder, for writing as for reading.

#include "common/result.h"
#include "skills_registry/private_config_metadata.h"

#include <filesystem>
#include <string_view>

namespace lumendesk {

// The storage folder (the skill folder joined with storage_dir, else
// .skilldata), provided it stays inside the skill folder. Fails with
// "Private config storage folder {name} must stay inside the skill folder:
// {why}". Looks at no file but the links on the way.
Result<std::filesystem::path> private_config_storage_folder(const std::filesystem::path& skill_dir,
                                                            const SkillPrivateConfigSpec& spec);

// `name` (a configuration file or template named by the package) below the
// storage folder, provided it stays inside the skill folder. Fails with
// "Private config file {name} must stay inside the skill folder: {why}".
Result<std::filesystem::path> private_config_file(const std::filesystem::path& skill_dir,
                                                  const std::filesystem::path& storage, std::string_view name);

// The same for a name that is written to or offered for opening (a
// template target, a form file, a required file): it must also stay inside
// the storage folder, so an absolute name or one with a ".." component is
// refused from its text alone. Fails with "Private config file {name} must
// stay inside the storage folder: {why}".
Result<std::filesystem::path> private_config_target(const std::filesystem::path& skill_dir,
                                                    const std::filesystem::path& storage, std::string_view name);

// True when something is at the path, links followed; a failed query
// counts as absent.
bool private_config_exists(const std::filesystem::path& path);

// Creates the storage folder with its missing parents and makes it private
// to the user; an existing folder is fine. The folders are made through
// descriptors below the skill folder, never through a link. Fails with
// "Failed to create {folder}: {reason}".
VoidResult create_private_config_storage(const std::filesystem::path& skill_dir, const std::filesystem::path& storage);

// Replaces the file whole with the bytes, readable by the user alone; a
// crash leaves the old file or the new one. The file's folder must exist
// and lie inside the skill folder; it is reached through descriptors, and
// a link at the file's own name is replaced, not followed. The error holds
// only the system's reason.
VoidResult write_private_config_file(const std::filesystem::path& skill_dir, const std::filesystem::path& file,
                                     std::string_view bytes);

} // namespace lumendesk
