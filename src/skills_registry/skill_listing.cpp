#include "skills_registry/skill_listing.h"

#include "common/text_case.h"
#include "skills_registry/builtin_normalization.h"
#include "skills_registry/builtin_seeding.h"
#include "skills_registry/private_config_evaluation.h"
#include "skills_registry/registry_store.h"
#include "skills_registry/skills_lock.h"
#include "skills_registry/skills_manifest.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace lumendesk {

namespace {

int status_rank(std::string_view status)
{
    if (status == "active")
        return 0;
    if (status == "inactive")
        return 1;
    if (status == "broken")
        return 2;
    if (status == "missing")
        return 3;
    return 4;
}

// UTF-8 compared byte by byte orders by code points.
struct SortKey {
    bool unpinned;
    int rank;
    std::string name;

    bool operator<(const SortKey& other) const
    {
        return std::tie(unpinned, rank, name) < std::tie(other.unpinned, other.rank, other.name);
    }
};

SortKey sort_key(const SkillRegistryEntry& entry)
{
    return { !entry.is_pinned, status_rank(entry.status), unicode_lower(entry.name) };
}

} // namespace

bool compare_installed_skills(const SkillRegistryEntry& first, const SkillRegistryEntry& second)
{
    return sort_key(first) < sort_key(second);
}

namespace {

// The positions of the entries in display order.
std::vector<size_t> display_order(const std::vector<SkillRegistryEntry>& entries)
{
    // Each name is lower-cased once, not once per comparison.
    std::vector<std::pair<SortKey, size_t>> keyed;
    keyed.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keyed.emplace_back(sort_key(entries[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<size_t> order;
    order.reserve(keyed.size());
    for (const auto& [key, index] : keyed)
        order.push_back(index);
    return order;
}

Result<std::vector<SkillRegistryEntry>> listed_entries(std::vector<SkillRegistryEntry>& entries)
{
    auto home = require_home_dir();
    if (!home)
        return home.error();
    for (auto& entry : entries) {
        if (auto evaluated = registry_private_config_state(entry, *home); !evaluated)
            return evaluated.error();
    }
    std::vector<SkillRegistryEntry> sorted;
    sorted.reserve(entries.size());
    for (size_t index : display_order(entries))
        sorted.push_back(std::move(entries[index]));
    return sorted;
}

// ----- The listing's text ----------------------------------------------------
//
// Most of a listing is the same from one time to the next: the entries as
// the registry holds them. Only privateConfig is evaluated afresh (its
// lastCheckedAt at the least), and it sits between the members before it
// and metadataRaw. So each entry's text is kept written in two pieces
// around that member, beside the registry text they were made from; a
// listing that reads the same text again writes the pieces and the fresh
// states, and nothing is parsed. A listing of 20,000 skills spent most of
// its time reading the registry into entries, writing them out again and
// freeing them. Only the last listing's material is kept: about twice the
// registry file's size in memory.

constexpr size_t PRIVATE_CONFIG_FIELD = strict_json::field_index<SkillRegistryEntry>("privateConfig");
constexpr size_t ENTRY_FIELDS = strict_json::field_count_of<SkillRegistryEntry>;
static_assert(PRIVATE_CONFIG_FIELD > 0 && PRIVATE_CONFIG_FIELD < ENTRY_FIELDS,
              "the pieces of an entry's text need members before privateConfig");

constexpr size_t NO_CONFIGURATION = static_cast<size_t>(-1);

// One entry's text but for privateConfig.
struct EntryPieces {
    size_t at = 0;   // in ListingMaterial::text
    size_t head = 0; // "{" and the members before privateConfig
    size_t tail = 0; // the members after it and "}"
    size_t configured = NO_CONFIGURATION; // its place in ListingMaterial::configured
};

// An entry that declares private configuration, with what it declares.
struct ConfiguredEntry {
    SkillRegistryEntry entry;
    SkillPrivateConfigSpec spec;
};

struct ListingMaterial {
    std::string registry_text;            // what it was made from
    std::vector<std::string> manifest_codes; // the built-in skills' codes then
    std::string text;                     // the pieces of all entries
    std::vector<EntryPieces> entries;     // stored order
    std::vector<size_t> order;            // display order
    std::vector<ConfiguredEntry> configured; // stored order
    std::vector<SkillRegistryEntry> builtin; // the entries of built-in skills' codes, as stored
};

std::vector<std::string> manifest_codes(const EnabledManifestSkills& manifest)
{
    std::vector<std::string> codes;
    codes.reserve(manifest.size());
    for (const auto& [code, skill] : manifest)
        codes.push_back(code);
    return codes;
}

std::shared_ptr<const ListingMaterial> make_material(std::string registry_text, const std::vector<SkillRegistryEntry>& entries,
                                                     const EnabledManifestSkills& manifest)
{
    auto material = std::make_shared<ListingMaterial>();
    material->manifest_codes = manifest_codes(manifest);
    material->text.reserve(registry_text.size());
    material->entries.reserve(entries.size());
    for (const auto& entry : entries) {
        EntryPieces pieces;
        pieces.at = material->text.size();
        material->text += '{';
        bool first = true;
        strict_json::append_members_text<0, PRIVATE_CONFIG_FIELD>(material->text, first, entry);
        pieces.head = material->text.size() - pieces.at;
        strict_json::append_members_text<PRIVATE_CONFIG_FIELD + 1, ENTRY_FIELDS>(material->text, first, entry);
        material->text += '}';
        pieces.tail = material->text.size() - pieces.at - pieces.head;
        if (SkillPrivateConfigSpec spec = read_private_config_metadata(entry.metadata_raw); spec.required) {
            pieces.configured = material->configured.size();
            material->configured.push_back({ entry, std::move(spec) });
        }
        if (manifest.contains(entry.code))
            material->builtin.push_back(entry);
        material->entries.push_back(pieces);
    }
    material->order = display_order(entries);
    material->registry_text = std::move(registry_text);
    return material;
}

// The material kept from the last listing.
std::mutex s_material_mutex;
std::shared_ptr<const ListingMaterial> s_material;

std::shared_ptr<const ListingMaterial> kept_material(std::string_view registry_text, const EnabledManifestSkills& manifest)
{
    std::lock_guard lock(s_material_mutex);
    if (s_material && s_material->registry_text == registry_text && s_material->manifest_codes == manifest_codes(manifest))
        return s_material;
    return nullptr;
}

void keep_material(std::shared_ptr<const ListingMaterial> material)
{
    std::lock_guard lock(s_material_mutex);
    s_material = std::move(material);
}

// Whether normalising would leave every built-in entry as it is.
bool builtin_entries_current(const SkillPaths& paths, const EnabledManifestSkills& manifest,
                             const std::vector<SkillRegistryEntry>& entries)
{
    for (const auto& entry : entries) {
        auto skill = manifest.find(entry.code);
        if (skill == manifest.end())
            continue;
        SkillRegistryEntry normalized = entry;
        if (normalize_builtin_entry(paths, skill->second, normalized))
            return false;
    }
    return true;
}

Result<std::string> write_listing(const ListingMaterial& material)
{
    auto home = require_home_dir();
    if (!home)
        return home.error();
    // In stored order, so the first entry that fails is the one reported.
    std::vector<SkillPrivateConfigState> configured;
    configured.reserve(material.configured.size());
    for (const auto& [entry, spec] : material.configured) {
        auto state = registry_private_config(entry, spec, *home);
        if (!state)
            return state.error();
        configured.push_back(std::move(*state));
    }
    static const std::string member = [] {
        std::string text = ",";
        append_compact_string(text, std::get<PRIVATE_CONFIG_FIELD>(strict_json::RecordFields<SkillRegistryEntry>::fields).key);
        return text + ":";
    }();
    std::string out;
    out.reserve(material.text.size() + material.entries.size() * (member.size() + 256) + 2);
    out += '[';
    for (size_t i = 0; i < material.order.size(); ++i) {
        const EntryPieces& pieces = material.entries[material.order[i]];
        if (i > 0)
            out += ',';
        out.append(material.text, pieces.at, pieces.head);
        out += member;
        if (pieces.configured != NO_CONFIGURATION)
            strict_json::append_compact(out, configured[pieces.configured]);
        else
            strict_json::append_compact(out, private_config_not_required());
        out.append(material.text, pieces.at + pieces.head, pieces.tail);
    }
    out += ']';
    return out;
}

Result<std::string> listing_text(const SkillPaths& paths, const EnabledManifestSkills& manifest, bool normalize)
{
    auto text = read_registry_text(paths);
    if (!text)
        return text.error();
    if (auto material = kept_material(*text, manifest); material && (!normalize || builtin_entries_current(paths, manifest, material->builtin)))
        return write_listing(*material);
    auto registry = parse_registry_text(paths, *text);
    if (!registry)
        return registry.error();
    if (normalize && !builtin_entries_current(paths, manifest, registry->skills)) {
        // The registry is saved anew; what is listed is no longer what the
        // text read holds, so nothing is kept.
        if (auto normalized = normalize_builtin_entries(paths, manifest, *registry); !normalized)
            return normalized.error();
        return write_listing(*make_material({}, registry->skills, manifest));
    }
    auto material = make_material(std::move(*text), registry->skills, manifest);
    keep_material(material);
    return write_listing(*material);
}

} // namespace

Result<std::vector<SkillRegistryEntry>> list_registry_skills(const SkillPaths& paths)
{
    auto registry = load_registry(paths);
    if (!registry)
        return registry.error();
    return listed_entries(registry->skills);
}

Result<std::vector<SkillRegistryEntry>> list_skills_normalized(const SkillsAppContext& app, const SkillPaths& paths)
{
    auto manifest = load_skills_manifest(find_skills_manifest(app.resource_dir));
    if (!manifest)
        return manifest.error();
    // One read of the registry serves the normalising and the listing.
    auto registry = load_registry(paths);
    if (!registry)
        return registry.error();
    if (auto normalized = normalize_builtin_entries(paths, *manifest, *registry); !normalized)
        return normalized.error();
    return listed_entries(registry->skills);
}

Result<std::string> list_registry_skills_text(const SkillPaths& paths, const EnabledManifestSkills& manifest)
{
    return listing_text(paths, manifest, false);
}

Result<std::string> list_installed_skills_text(const SkillsAppContext& app)
{
    auto lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    auto manifest = load_skills_manifest(find_skills_manifest(app.resource_dir));
    if (!manifest)
        return manifest.error();
    return listing_text(*paths, *manifest, true);
}

Result<std::vector<SkillRegistryEntry>> list_installed_skills(const SkillsAppContext& app)
{
    auto lock = lock_skills();
    auto paths = ready_skill_paths(app);
    if (!paths)
        return paths.error();
    return list_skills_normalized(app, *paths);
}

} // namespace lumendesk
