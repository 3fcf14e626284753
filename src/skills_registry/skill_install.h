#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "common/strict_json.h"
#include "skills_registry/import_evaluation.h"
#include "skills_registry/import_staging.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/registry_snapshot.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// The answer of an installation.
struct SkillInstallResult {
    std::string installed_at;            // RFC 3339 UTC, read after everything else
    SkillRegistryEntry imported_skill;   // as listed, with its private-configuration state
    std::vector<SkillRegistryEntry> skills; // the whole listing
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillInstallResult> {
    using T = lumendesk::SkillInstallResult;
    static constexpr std::string_view name = "SkillInstallResult";
    static constexpr auto fields = std::tuple {
        required_field("installedAt", &T::installed_at),
        required_field("importedSkill", &T::imported_skill),
        required_field("skills", &T::skills),
    };
};

namespace lumendesk {

// Where the skill that an installation replaces was put aside.
struct InstallBackup {
    std::filesystem::path backup_path;   // skills-backups/{code}-{UTC %Y%m%d%H%M%S%3f}
    std::filesystem::path previous_path; // its folder in skills or inactive-skills
    // Its private-configuration folder, moved to
    // skills-backups/{code}-skilldata-{UTC %Y%m%d%H%M%S%3f} while the new
    // skill moves in, and where in the backup it came from.
    std::optional<std::filesystem::path> preserved_data_path;
    std::filesystem::path data_path_in_backup;
};

// What sets one installation apart from another.
struct InstallSource {
    std::string source_type;                    // written into the entry
    std::string refresh_source_type;            // validates the skill when the registry did not know it
    std::optional<std::string> expected_version; // replaces the version read from the package
    std::string transaction_type;               // its line in the transaction log
};

// The refusals every installation makes before touching the disk: a blocked
// package ("Skill {code} is blocked from installation: {summary}"), and a
// clash with an installed skill unless replacing was asked for and is
// allowed (the conflict's message).
VoidResult check_install_gate(const ImportPreview& preview, bool replace_existing);

// Moves the staged skill into skills under the preview's code. A skill of
// that code (in skills, else in inactive-skills) is set aside in
// skills-backups first, and its private-configuration folder (where its
// front matter declares it, else .skilldata) is carried into the new skill.
// The registry is refreshed, the preview's verdict recorded in the entry,
// the backup and the staging deleted and the transaction logged. A failure
// before the entry is saved puts the folders and the registry file back as
// they were. The caller holds the skills lock.
Result<SkillInstallResult> install_staged_skill(const SkillsAppContext& app, const SkillPaths& paths,
                                                const StagedImport& staged, const ImportPreview& preview,
                                                const InstallSource& source);

// Undoes an installation that failed, each step only when its input is
// there: the preserved data back into the backup, the backup back to
// `previous_location` (else its own previous_path), the registry file back
// to the snapshot. Never fails; each step's failure is passed over.
void rollback_install(const std::optional<std::filesystem::path>& previous_location,
                      const std::optional<InstallBackup>& backup, const std::optional<RegistrySnapshot>& snapshot,
                      const SkillPaths& paths);

// Reopens the staging of the token, evaluates it again, applies the gate and
// installs it as "external_imported" with the transaction "install_import".
// The caller holds the skills lock.
Result<SkillInstallResult> install_import_by_token(const SkillsAppContext& app, const SkillPaths& paths,
                                                   std::string_view import_token, bool replace_existing);

// The command body of install_skill_import.
Result<OrderedJson> install_skill_import_command(const SkillsAppContext& app, std::string_view import_token,
                                                 bool replace_existing);

} // namespace lumendesk
