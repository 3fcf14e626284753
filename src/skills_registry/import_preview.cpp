/*
 * Carries out the import page's preview commands: stage and evaluate a source, rename a staged
 * skill, or discard a staging. Each command takes the skills lock, gets the ready paths under it,
 * and then calls a function that does the work without locking. A later command finds the staging
 * again through its token alone, so no preview is kept in memory here. A rename changes the folder
 * on disk and then evaluates again, because the skill code is the folder's name.
 */
#include "skills_registry/import_preview.h"

#include "common/paths.h"
#include "common/rename_no_replace.h"
#include "common/strict_json.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/import_staging.h"
#include "skills_registry/skill_files.h"
#include "skills_registry/skill_validator.h"
#include "skills_registry/skills_lock.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

bool is_code_character(char c)
{
    // The ranges are spelled out so that the locale has no say; each byte of a multi-byte UTF-8
    // letter falls outside them and is refused.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_separator(char c)
{
    return c == '-' || c == '_';
}

// Shared by the first preview and the renamed one, so both look up the validator in the same way.
// A script that cannot be found fails the preview before the evaluation starts.
Result<ImportPreview> evaluate_with_validator(const SkillsAppContext& app, const SkillPaths& paths,
                                              const StagedImport& staged, const fs::path& source_path)
{
    std::string interpreter = validator_python(app.resource_dir);
    auto script = find_skill_validator(app.resource_dir);
    if (!script)
        return script.error();
    return evaluate_import(paths, staged, source_path, *script, interpreter);
}

Error rename_failure(const fs::path& from, const fs::path& to, const std::error_code& reason)
{
    return Error("Failed to rename staged skill directory from " + path_text(from) + " to " + path_text(to) + ": "
                 + reason.message());
}

// A skill root that is the staging's `source` folder itself (SKILL.md at
// the archive's top) cannot simply be renamed: reopening by token looks only
// inside `source`. The renamed folder becomes the single folder in a fresh
// `source` instead, which reopening finds. Each step is undone when a later
// one fails, so the staging stays reachable under its old code.
Result<fs::path> rename_source_root(const fs::path& source_dir, const fs::path& beside, const std::string& code)
{
    // With the code `my-skill`, `source` first becomes `my-skill` beside it, a new empty `source`
    // is made, and `my-skill` then moves to `source/my-skill`. The detour is needed because a
    // folder cannot be moved into itself.
    const fs::path inside = source_dir / code;
    if (auto failed = rename_no_replace(source_dir, beside))
        return rename_failure(source_dir, beside, failed);
    if (::mkdir(source_dir.c_str(), 0777) != 0) {
        // Saved before the undoing rename, which may overwrite errno.
        std::error_code reason(errno, std::generic_category());
        rename_no_replace(beside, source_dir);
        return rename_failure(source_dir, inside, reason);
    }
    if (auto failed = rename_no_replace(beside, inside)) {
        ::rmdir(source_dir.c_str());
        // The new empty `source` had to be removed first, or its name would still be taken.
        rename_no_replace(beside, source_dir);
        return rename_failure(source_dir, inside, failed);
    }
    return inside;
}

} // namespace

bool is_valid_skill_code(std::string_view code)
{
    if (code.empty() || is_separator(code.front()) || is_separator(code.back()))
        return false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (!is_code_character(code[i]))
            return false;
        // Only the same separator twice in a row is refused: `a--b` fails, `a-_b` passes.
        if (i > 0 && code[i] == code[i - 1] && is_separator(code[i]))
            return false;
    }
    return true;
}

std::string invalid_skill_code_text(std::string_view code)
{
    // A refused code need not be valid UTF-8, hence the lossy conversion before it enters the
    // message.
    return "Invalid skill code " + lossy_utf8(code) + ". Expected lowercase kebab-case";
}

Result<ImportPreview> preview_import(const SkillsAppContext& app, const SkillPaths& paths, const fs::path& source_path)
{
    if (auto ready = ensure_skill_dirs(paths); !ready)
        return ready.error();
    auto staged = stage_import_source(paths.installs_dir, source_path);
    if (!staged)
        return staged.error();
    return evaluate_with_validator(app, paths, *staged, source_path);
}

Result<ImportPreview> rename_staged_import(const SkillsAppContext& app, const SkillPaths& paths,
                                           std::string_view import_token, std::string_view new_skill_code)
{
    if (auto ready = ensure_skill_dirs(paths); !ready)
        return ready.error();
    // Checked before the code becomes a path component: the allowed characters include neither a
    // slash nor a dot, so the target stays directly inside `parent`.
    if (!is_valid_skill_code(new_skill_code))
        return Error(invalid_skill_code_text(new_skill_code));
    auto staged = open_staged_import(paths, import_token);
    if (!staged)
        return staged.error();

    const fs::path parent = staged->skill_root.parent_path();
    if (parent.empty() || parent == staged->skill_root)
        return Error("Unable to resolve staged skill parent directory");
    const std::string code(new_skill_code);
    const fs::path target = parent / code;
    // Renaming a skill to the code it already has ends here too, since the target is then its own
    // folder.
    if (exists_following_links(target))
        return Error("Target staged skill directory already exists: " + path_text(target));

    // open_staged_import gives the `source` folder as source path, so the two are equal when
    // SKILL.md lies directly in it. After one such rename the root is a folder inside `source`,
    // and later renames take the other branch.
    if (staged->skill_root == staged->source_path) {
        auto moved = rename_source_root(staged->source_path, target, code);
        if (!moved)
            return moved.error();
        // evaluate_import takes the skill code from the last component of this path, so it must
        // name the new folder before the evaluation.
        staged->skill_root = std::move(moved).value();
    } else {
        if (auto failed = rename_no_replace(staged->skill_root, target))
            return rename_failure(staged->skill_root, target, failed);
        staged->skill_root = target;
    }
    return evaluate_with_validator(app, paths, *staged, staged->source_path);
}

Result<OrderedJson> preview_skill_import_command(const SkillsAppContext& app, std::string_view source_path)
{
    // Held until the function returns, so it covers the staging, the evaluation and the conversion
    // to JSON.
    auto lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    auto preview = preview_import(app, *paths, fs::path(std::string(source_path)));
    if (!preview)
        return preview.error();
    return strict_json::to_json(*preview);
}

Result<OrderedJson> rename_skill_import_preview_command(const SkillsAppContext& app, std::string_view import_token,
                                                        std::string_view new_skill_code)
{
    auto lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    auto preview = rename_staged_import(app, *paths, import_token, new_skill_code);
    if (!preview)
        return preview.error();
    return strict_json::to_json(*preview);
}

Result<OrderedJson> discard_skill_import_preview_command(const SkillsAppContext& app, std::string_view import_token)
{
    // The same lock as the other commands take, so a staging is not removed while one of them is
    // evaluating it.
    auto lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    if (auto discarded = discard_staged_import(*paths, import_token); !discarded)
        return discarded.error();
    return OrderedJson(nullptr);
}

} // namespace lumendesk
