#pragma once

#include "common/result.h"
#include "skills_registry/skill_paths.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// What a staging's `source_kind` says about where the package came from.
namespace import_source_kind {
inline constexpr std::string_view DIRECTORY = "directory";
inline constexpr std::string_view ZIP = "zip";
// Rebuilt from an existing staging by its token: the origin is not known.
inline constexpr std::string_view PREPARED = "prepared";
} // namespace import_source_kind

inline constexpr std::string_view SKILL_ROOT_NOT_FOUND =
    "Unable to locate a valid skill root. Expected SKILL.md at the selected directory root or exactly one top-level "
    "skill directory inside the zip";

// A symbolic link in a package folder that the copy left out. It is never
// followed: a package must not pull files from outside itself (a link to
// ~/.ssh/id_rsa) into the data folder.
struct SkippedLink {
    std::string path;   // relative to the selected folder, with "/" between components
    std::string target; // the link's own text
};

// One import staging: the folder tmp/skill-installs/{token} holding the
// package's copy in its folder `source`. Handed on by value.
struct StagedImport {
    std::string import_token;              // "skill-import-" + UTC %Y%m%d%H%M%S%3f; the staging folder's name
    std::string source_kind;               // one of import_source_kind
    std::filesystem::path source_path;     // as the caller gave it; the staging's `source` folder when reopened
    std::filesystem::path staging_dir;     // installs_dir / import_token
    std::filesystem::path skill_root;      // the folder holding SKILL.md: `source` or its single sub-folder
    std::vector<SkippedLink> skipped_links; // only a fresh folder staging knows these; empty when reopened
};

// Bounds on what an archive from outside may write to disk, counted from the
// entries present and the bytes actually written (declared sizes can lie).
struct ImportLimits {
    std::uint64_t max_entries = 100'000;
    std::uint64_t max_extracted_bytes = std::uint64_t(2) << 30; // 2 GiB
};

// Copies a folder or extracts a .zip file (extension compared ignoring
// case) into a new staging folder inside `installs_dir`. Two stagings never
// share a folder: one that finds its token taken moves on by a millisecond.
// Fails with the texts of each step; from the staging folder's creation on,
// whatever was made stays behind (nothing is undone). A folder that contains
// `installs_dir` (the home or data folder) is refused before anything is
// made, since the copy would reach into itself.
Result<StagedImport> stage_import_source(const std::filesystem::path& installs_dir,
                                         const std::filesystem::path& source_path, const ImportLimits& limits = {});

// The skill root of a staging's `source` folder: the folder itself when it
// holds SKILL.md, else its only real sub-folder (links are not counted) when
// that one holds SKILL.md. Fails with "Failed to read staged import source:
// {reason}" or SKILL_ROOT_NOT_FOUND.
Result<std::filesystem::path> find_skill_root(const std::filesystem::path& folder);

// Rebuilds the record of an existing staging (kind "prepared"). A token that
// is not a single plain folder name (empty, ".", "..", or holding "/", "\",
// ":" or NUL) is refused before the disk is looked at; a token without a
// staging fails with "Failed to read staged import source: {reason}".
Result<StagedImport> open_staged_import(const SkillPaths& paths, std::string_view import_token);

// The folders of import stagings ("skill-import-…") and remote downloads
// ("skill-remote-download-…") in `installs_dir`. Listed at the start of a
// run, before it has made any, they are all an earlier run's: none of their
// tokens can be installed any more.
std::vector<std::filesystem::path> list_stagings(const std::filesystem::path& installs_dir);

// Removes the staging of a preview that will not be installed (the page
// closed it). A staging already gone is no failure. A token that is not a
// plain folder name of an import staging fails with "Invalid import token:
// {token}", a failed removal with "Failed to remove staged import {path}:
// {reason}" (what could be removed is gone).
VoidResult discard_staged_import(const SkillPaths& paths, std::string_view import_token);

// The path rule for ZIP entry names: the name split at "/" and "\", refused
// when it holds NUL, begins with a separator or a drive prefix ("C:"), or
// climbs above its top with "..". An accepted name comes back as a relative
// path, lexically normalised ("a/../x" -> "x", "." left out), "/" between
// its components.
std::optional<std::filesystem::path> zip_entry_path(std::string_view name);

} // namespace lumendesk
