#pragma once

#include "common/result.h"
#include "common/strict_json.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skill_paths.h"
#include "skills_registry/skills_app_context.h"
#include "skills_registry/skills_manifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumendesk {

// What ensure_skill_runtime hands to the seeding.
struct BuiltinSeedOptions {
    std::optional<std::filesystem::path> builtin_dir;   // resources/skills-builtin; none when unknown
    std::optional<std::filesystem::path> manifest_path; // none when no manifest was found
    bool copy_builtin_skills = false;
};

// builtin-seed-state.json. Only its existence is ever read: it marks that
// the first run is done.
struct BuiltinSeedState {
    std::uint32_t version = 1;
    std::string seeded_at;
    std::string app_version;
    std::string client_app;
    std::string seed_manifest_version = "1.0.0";
    std::vector<std::string> seeded_skill_codes; // sorted
};

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::BuiltinSeedState> {
    using T = lumendesk::BuiltinSeedState;
    static constexpr std::string_view name = "BuiltinSeedState";
    static constexpr auto fields = std::tuple {
        required_field("version", &T::version),
        required_field("seededAt", &T::seeded_at),
        required_field("appVersion", &T::app_version),
        required_field("clientApp", &T::client_app),
        required_field("seedManifestVersion", &T::seed_manifest_version),
        required_field("seededSkillCodes", &T::seeded_skill_codes),
    };
};

namespace lumendesk {

// Makes the skills runtime ready before any skills work: creates the skills
// folders, reads the manifest (its error fails every call), seeds the
// built-in skills when the registry file is missing (copying the built-in
// folders only on a fresh installation) and, on the first run, writes the
// seed state. Takes the skills lock. Fails with "Unable to determine home
// directory" or the failing step's text.
VoidResult ensure_skill_runtime(const SkillsAppContext& app);

// ensure_skill_runtime, then the SkillPaths of the current home folder: how
// the commands that work on the registry begin. The caller holds the skills
// lock for its whole operation.
Result<SkillPaths> ready_skill_paths(const SkillsAppContext& app);

// Copies the built-in folders into skills (when asked; an existing folder of
// the same name is left alone), rebuilds the registry from the folders,
// saves it and logs "bootstrap" with every entry's code.
VoidResult seed_builtin_skills(const SkillPaths& paths, const BuiltinSeedOptions& options);

// Writes builtin-seed-state.json with the codes in the given order.
VoidResult write_builtin_seed_state(const SkillsAppContext& app, const SkillPaths& paths,
                                    std::vector<std::string> codes);

// The codes of the entries whose sourceType is exactly "builtin", in order.
std::vector<std::string> builtin_skill_ids(std::span<const SkillRegistryEntry> entries);
// builtin_skill_ids of the registry's entries, sorted by bytes.
std::vector<std::string> registry_code_list(SkillRegistry registry);
// The manifest's enabled ids, sorted by bytes.
std::vector<std::string> sorted_code_list(const EnabledManifestSkills& manifest);

} // namespace lumendesk
