#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "skills_registry/import_evaluation.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"

#include <filesystem>
#include <string_view>

namespace lumendesk {

// Lower-case ASCII letters, digits, "-" and "_", neither first nor last a
// separator, no "--" or "__". Checked on the text exactly as sent.
bool is_valid_skill_code(std::string_view code);

// "Invalid skill code {code}. Expected lowercase kebab-case"
std::string invalid_skill_code_text(std::string_view code);

// Stages the source afresh (every call a new staging) and evaluates it. A
// failure after the staging was made leaves it in place. Takes no lock: the
// caller holds lock_skills() when it needs one.
Result<ImportPreview> preview_import(const SkillsAppContext& app, const SkillPaths& paths,
                                     const std::filesystem::path& source_path);

// Renames the staged skill of the token to a new code and evaluates it
// again (kind "prepared", source path the staging's `source` folder). The
// rename stays even when the evaluation then fails. Takes no lock.
Result<ImportPreview> rename_staged_import(const SkillsAppContext& app, const SkillPaths& paths,
                                           std::string_view import_token, std::string_view new_skill_code);

// The command bodies: make the skills runtime ready, then run the operation
// under the skills lock for the current home folder. Answers the preview as
// compact-ready JSON.
Result<OrderedJson> preview_skill_import_command(const SkillsAppContext& app, std::string_view source_path);
Result<OrderedJson> rename_skill_import_preview_command(const SkillsAppContext& app, std::string_view import_token,
                                                        std::string_view new_skill_code);
// Drops the staging of a preview the page closed without installing it
// (discard_staged_import); answers null.
Result<OrderedJson> discard_skill_import_preview_command(const SkillsAppContext& app, std::string_view import_token);

} // namespace lumendesk
