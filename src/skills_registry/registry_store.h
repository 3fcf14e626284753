#pragma once

#include "common/result.h"
#include "common/strict_json.h"
#include "skills_registry/registry_entry.h"
#include "skills_registry/skill_paths.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// The content of skills-registry.json.
struct SkillRegistry {
    std::uint32_t version = 1;            // carried, not examined
    std::string updated_at;               // set by the callers that rebuild the registry; save_registry keeps it
    std::vector<SkillRegistryEntry> skills; // stored order
};

// One line of skill-transactions.log; keys are declared (and so written) in
// alphabetical order.
struct SkillTransaction {
    std::string created_at;
    std::vector<std::string> skill_codes;
    std::string status;
    std::string transaction_id; // "skill-tx-" + %Y%m%d%H%M%S in UTC; not unique within a second
    std::string type;
};

// The operations that write the log, as `type`.
namespace transaction_type {
inline constexpr std::string_view BOOTSTRAP = "bootstrap";
inline constexpr std::string_view NORMALIZE_BUILTIN_REGISTRY = "normalize_builtin_registry";
inline constexpr std::string_view TOGGLE_STATUS = "toggle_status";
inline constexpr std::string_view RECONCILE_STATUS = "reconcile_status";
inline constexpr std::string_view REFRESH_REGISTRY = "refresh_registry";
inline constexpr std::string_view REPAIR_REGISTRY = "repair_registry";
inline constexpr std::string_view INSTALL_IMPORT = "install_import";
inline constexpr std::string_view INSTALL_REMOTE = "install_remote";
inline constexpr std::string_view UPGRADE_REMOTE = "upgrade_remote";
inline constexpr std::string_view UNINSTALL_SKILL = "uninstall_skill";
} // namespace transaction_type

// The status every operation of ours writes.
inline constexpr std::string_view TRANSACTION_COMPLETED = "completed";

} // namespace lumendesk

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillRegistry> {
    using T = lumendesk::SkillRegistry;
    static constexpr std::string_view name = "SkillRegistry";
    static constexpr auto fields = std::tuple {
        required_field("version", &T::version),
        required_field("updatedAt", &T::updated_at),
        required_field("skills", &T::skills),
    };
};

template <>
struct lumendesk::strict_json::RecordFields<lumendesk::SkillTransaction> {
    using T = lumendesk::SkillTransaction;
    static constexpr std::string_view name = "SkillTransaction";
    static constexpr auto fields = std::tuple {
        required_field("createdAt", &T::created_at),
        required_field("skillCodes", &T::skill_codes),
        required_field("status", &T::status),
        required_field("transactionId", &T::transaction_id),
        required_field("type", &T::type),
    };
};

namespace lumendesk {

// Reads the whole registry file. A missing file is an error like any other
// ("Failed to read registry {path}: {reason}"); a text that is not a valid
// registry gives "Failed to parse registry {path}: {message at line L column C}".
Result<SkillRegistry> load_registry(const SkillPaths& paths);
// Its two steps: the file's text (failing as above) and the registry in a
// text read from it (failing as above).
Result<std::string> read_registry_text(const SkillPaths& paths);
Result<SkillRegistry> parse_registry_text(const SkillPaths& paths, std::string_view text);

// Writes the registry, unchanged, pretty-printed to skills-registry.json.tmp
// beside the registry, flushes it to disk and renames it over the registry
// in one step, so readers see the old file or the new one. Saves within the
// program run one at a time (the last one wins whole). On failure the
// registry file is as it was and the temporary file is left behind.
VoidResult save_registry(const SkillPaths& paths, const SkillRegistry& registry);

// The registry file's text as save_registry writes it.
std::string registry_file_text(const SkillRegistry& registry);

// Appends one line (type, status and the codes of `entries` in their order)
// to skill-transactions.log, creating the file but not the logs folder.
VoidResult append_transaction_log(const SkillPaths& paths, std::string_view type, std::string_view status,
                                  std::span<const SkillRegistryEntry> entries = {});

} // namespace lumendesk
