/*
 * Finds user data left in up to three older folders, backs it up and copies it into the current
 * folders, saving a state record and appending events along the way. One run object fills a map
 * from source name to paths during discovery, and the backup, copy and validation stages all work
 * from that map. The order matters: nothing is copied before the backup has succeeded, and the
 * first error returned by a stage ends the run. Duplicates are detected through a normalized text
 * key, while the copies use the paths as they were found.
 */
#include "user_data_migration/legacy_migration.h"

#include "common/paths.h"
#include "common/text_case.h"
#include "common/white_space.h"
#include "common/whole_file.h"
#include "user_data_migration/counting_copy.h"
#include "user_data_migration/migration_event_log.h"
#include "user_data_migration/pre_install_backup.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DATABASE_NAME = "lumendesk.db";
constexpr std::array<std::string_view, 2> DATABASE_SIDE_SUFFIXES = { "-wal", "-shm" };
constexpr std::array<std::string_view, 2> PROMPT_DOCUMENTS = { "AGENTS.md", "SOUL.md" };

// Discovery stores and migration looks up under this name, so both must build it here: "AGENTS.md"
// gives "legacy-agents.md".
std::string legacy_document_source(std::string_view file_name)
{
    return "legacy-" + ascii_lower(file_name);
}

// The text form is what the state stores and what a later run compares with, so the order of the
// paths in each list counts: the same paths in another order are not equal.
std::map<std::string, std::vector<std::string>> sources_text(const DiscoveredSources& sources)
{
    std::map<std::string, std::vector<std::string>> text;
    for (const auto& [name, paths] : sources) {
        auto& list = text[name];
        for (const auto& path : paths)
            list.push_back(path_text(path));
    }
    return text;
}

// Returns null when nothing was found under the name. The pointer leads into the map, so it is
// good only while that entry stays; the run does not change the map after discovery.
const std::vector<fs::path>* listed(const DiscoveredSources& sources, const std::string& name)
{
    auto found = sources.find(name);
    return found == sources.end() ? nullptr : &found->second;
}

// One migration run; the helpers share the run's inputs through it.
class LegacyMigrationRun {
public:
    // Keeps references and views, not copies, so the arguments must outlive the object. It is
    // built and run within a single expression below.
    LegacyMigrationRun(const LegacyLocations& locations, const MigrationFolders& folders, MigrationState& state,
                       std::string_view migration_id, std::string_view app_version, const LegacyMigrationOptions& options)
        : m_locations(locations), m_folders(folders), m_state(state), m_migration_id(migration_id),
          m_app_version(app_version), m_options(options)
    {
    }

    // An early return leaves the state at the status of the stage that failed, since no failure
    // status is set here.
    VoidResult run()
    {
        discover();
        // What the previous run found, still in the state until replaced here.
        bool same_sources_as_before = m_state.discovered_sources == sources_text(m_sources);
        m_state.discovered_sources = sources_text(m_sources);
        if (auto written = save(); !written)
            return written;
        // Current data alone is enough for a backup: with just a "sessions" folder present, a
        // backup is made but the copy stage is skipped, because only legacy sources set
        // m_requires_migration.
        bool requires_backup = !m_sources.empty();
        event("migration.discovered", Json {
            { "requiresBackup", requires_backup },
            { "requiresMigration", m_requires_migration },
            { "sources", Json(m_state.discovered_sources) },
        });

        if (requires_backup) {
            if (auto backed_up = back_up(same_sources_as_before); !backed_up)
                return backed_up;
        }
        if (m_requires_migration) {
            if (auto migrated = migrate(); !migrated)
                return migrated;
        }
        // Runs even when nothing was migrated; its checks then pass, as they apply only to legacy
        // sources that were found.
        if (auto validated = validate(); !validated)
            return validated;

        m_state.status = MIGRATION_STATUS_READY;
        m_state.last_success_at = rfc3339_utc(m_options.clock());
        if (auto written = save(); !written)
            return written;
        event("migration.ready", Json {
            { "completedBackups", m_state.completed_backups },
            { "completedMigrations", m_state.completed_migrations },
        });
        return {};
    }

private:
    // The callback hears of a state only after it was written successfully, so displayed progress
    // never runs ahead of the file.
    VoidResult save()
    {
        auto written = write_migration_state(m_folders.state_file(), m_state);
        if (written && m_options.state_written)
            m_options.state_written(m_state);
        return written;
    }

    // Returns nothing, so the run goes on without reacting to the outcome of the append.
    void event(std::string_view name, Json details)
    {
        append_migration_event(m_folders.logs, name, m_migration_id, std::move(details), m_options.clock);
    }

    VoidResult set_status(std::string_view status)
    {
        m_state.status = status;
        return save();
    }

    void record_legacy(const std::string& name, const fs::path& path)
    {
        record_source_key(m_sources, name, path);
        m_requires_migration = true;
    }

    // Entries are created only for paths that exist, which lets run() take an empty map to mean
    // that there is nothing to back up.
    void discover()
    {
        const fs::path& data = m_folders.data;
        const std::pair<const char*, fs::path> current[] = {
            { "sessions", data / "sessions" },
            { "skills", data / "skills" },
            { "inactive-skills", data / "inactive-skills" },
            { "skills-backups", data / "skills-backups" },
            { "logs", m_folders.logs },
            { "agents", data / "AGENTS.md" },
            { "soul", data / "SOUL.md" },
        };
        for (const auto& [name, path] : current) {
            if (path_exists_following_links(path))
                m_sources[name].push_back(path);
        }

        auto roots = dedupe_legacy_roots(m_locations);
        // When an older root is also the parent of the current knowledge folder, the candidate has
        // this same key and is skipped; otherwise the folder would be listed as a source for a
        // copy onto itself. The database key below serves the same purpose.
        std::string knowledge_key = normalize_path_key(m_folders.knowledge);
        for (const auto& root : roots) {
            fs::path candidate = root / "knowledge";
            if (path_exists_following_links(candidate) && normalize_path_key(candidate) != knowledge_key)
                record_legacy("legacy-knowledge", candidate);
        }
        std::string database_key = normalize_path_key(m_folders.db / DATABASE_NAME);
        for (const auto& root : roots) {
            fs::path candidate = root / DATABASE_NAME;
            if (!path_exists_following_links(candidate) || normalize_path_key(candidate) == database_key)
                continue;
            // The base goes into the list before its side files, and copy_databases relies on that
            // order to tell which base a side file belongs to.
            record_legacy("legacy-db", candidate);
            for (auto suffix : DATABASE_SIDE_SUFFIXES) {
                // Appended to the path itself, not to its display text, so a
                // folder name that is not valid UTF-8 still finds its files.
                fs::path side(candidate.native() + std::string(suffix));
                if (path_exists_following_links(side))
                    record_legacy("legacy-db", side);
            }
        }
        for (const auto& root : roots) {
            for (auto document : PROMPT_DOCUMENTS) {
                fs::path candidate = root / document;
                if (path_exists_following_links(candidate))
                    record_legacy(legacy_document_source(document), candidate);
            }
        }
    }

    VoidResult back_up(bool same_sources_as_before)
    {
        if (auto written = set_status(MIGRATION_STATUS_BACKING_UP); !written)
            return written;
        // A retry after a failed run would otherwise copy everything into a
        // new folder at every start; the finished backup of that run holds
        // the same sources from before any data was copied over.
        std::optional<BackupResult> backup;
        // Reuse needs both a named folder and an unchanged source list, because a changed list
        // could include data the old backup does not hold. If no finished backup can be read, a
        // new one is made below.
        if (m_options.reusable_backup && same_sources_as_before)
            backup = read_finished_backup(m_folders.backups, *m_options.reusable_backup, m_app_version);
        bool reused = backup.has_value();
        if (!backup) {
            auto made = backup_existing_user_data(m_folders.backups, m_locations, m_sources, m_app_version,
                m_migration_id, m_options.clock);
            if (!made)
                return made.error();
            backup = std::move(*made);
        }
        // The folder name is recorded for a reused backup too, and it is saved before any copying
        // starts.
        m_state.completed_backups.push_back(backup->folder_name);
        if (auto written = save(); !written)
            return written;
        Json entries = Json::array();
        for (const auto& entry : backup->entries)
            entries.push_back(backup_entry_json(entry));
        Json details = { { "backupDir", backup->folder_name }, { "entries", std::move(entries) } };
        if (reused)
            details["reused"] = true;
        event("backup.completed", std::move(details));
        return {};
    }

    // Copies knowledge, then databases, then prompt documents. Names gather in a local list and
    // reach the state only at the end, so after an error midway the state names none of this run's
    // data types, though events for the finished ones were already appended.
    VoidResult migrate()
    {
        if (auto written = set_status(MIGRATION_STATUS_MIGRATING); !written)
            return written;
        std::vector<std::string> completed;
        auto finished = [&](const std::string& data_type, const fs::path& target) {
            completed.push_back(data_type);
            event("migration.data_type.completed", Json { { "dataType", data_type }, { "target", path_text(target) } });
        };

        if (const auto* paths = listed(m_sources, "legacy-knowledge")) {
            // All roots are merged into one folder. Since existing files are kept, the earlier
            // root wins when two hold the same file: configuration before data, data before local
            // data.
            for (const auto& path : *paths) {
                if (auto copied = copy_path_counting(path, m_folders.knowledge, CopyMode::Keeping); !copied)
                    return copied.error();
            }
            finished("knowledge", m_folders.knowledge);
        }
        if (const auto* paths = listed(m_sources, "legacy-db")) {
            if (auto copied = copy_databases(*paths); !copied)
                return copied;
            finished("db", m_folders.db);
        }
        for (auto document : PROMPT_DOCUMENTS) {
            const auto* paths = listed(m_sources, legacy_document_source(document));
            if (!paths || paths->empty())
                continue;
            fs::path target = m_folders.data / document;
            if (path_exists_following_links(target)) {
                auto text = read_whole_file(target);
                // Text that is not valid UTF-8 counts as a read failure and stops the run, so a
                // document that cannot be judged blank is not overwritten.
                if (text && !is_valid_utf8(*text))
                    text = Error("stream did not contain valid UTF-8");
                if (!text)
                    return Error("Failed to read " + path_text(target) + ": " + text.error().message());
                // A document with real content stays. One holding only white space, such as a few
                // line breaks, counts as blank and gives way to the legacy one.
                if (!trim_white_space(*text).empty())
                    continue;
            }
            // Only the first root's document is used. Replacing is needed because a blank target
            // may exist, and Keeping would leave it in place.
            if (auto copied = copy_path_counting(paths->front(), target, CopyMode::Replacing); !copied)
                return copied.error();
            finished(std::string(document), target);
        }

        m_state.completed_migrations.insert(m_state.completed_migrations.end(), completed.begin(), completed.end());
        return save();
    }

    // A database and its -wal and -shm files are one set: SQLite replays a
    // write-ahead log onto whatever base file sits beside it, so side files
    // are copied only together with the base they came with, and never next
    // to a base that was already in the db folder.
    VoidResult copy_databases(const std::vector<fs::path>& paths)
    {
        // The full path of the latest base seen. With "/a/lumendesk.db" here,
        // "/a/lumendesk.db-wal" belongs to it, while "/b/lumendesk.db-wal" does not.
        std::optional<std::string> base;
        bool base_copied = false;
        for (const auto& path : paths) {
            bool side_of_base = false;
            for (auto suffix : DATABASE_SIDE_SUFFIXES)
                side_of_base = side_of_base || (base && path.native() == *base + std::string(suffix));
            // Without a file name the target would be the db folder itself.
            if (path.filename().empty())
                return Error("Invalid DB path: " + path_text(path));
            fs::path target = m_folders.db / path.filename();
            if (side_of_base) {
                if (!base_copied)
                    continue;
                // Replaces a stale side file that a removed copy left behind.
                if (auto copied = copy_path_counting(path, target, CopyMode::Replacing); !copied)
                    return copied.error();
                continue;
            }
            base = path.native();
            base_copied = false;
            // With databases in roots /a and /b, the one from /a is copied with its side files.
            // For /b the target now exists, so base_copied stays false and its side files are
            // skipped as well.
            if (path_exists_following_links(target))
                continue;
            auto copied = copy_path_counting(path, target, CopyMode::Keeping);
            if (!copied)
                return copied.error();
            // No value means the source vanished after discovery; its side files are then left out
            // too.
            base_copied = copied->has_value();
        }
        return {};
    }

    // Checks only that the targets exist, not what they contain. The database must be there under
    // its standard name, whether it was copied now or was already present.
    VoidResult validate()
    {
        if (auto written = set_status(MIGRATION_STATUS_VALIDATING); !written)
            return written;
        if (listed(m_sources, "legacy-knowledge") && !path_exists_following_links(m_folders.knowledge))
            return Error("Knowledge migration validation failed: " + path_text(m_folders.knowledge) + " missing");
        fs::path database = m_folders.db / DATABASE_NAME;
        if (listed(m_sources, "legacy-db") && !path_exists_following_links(database))
            return Error("DB migration validation failed: " + path_text(database) + " missing");
        return {};
    }

    const LegacyLocations& m_locations;
    const MigrationFolders& m_folders;
    MigrationState& m_state;
    std::string_view m_migration_id;
    std::string_view m_app_version;
    const LegacyMigrationOptions& m_options;
    // Filled by discover() and only read afterwards.
    DiscoveredSources m_sources;
    bool m_requires_migration = false;
};

} // namespace

// Changes ASCII letters only, so bytes of other UTF-8 characters stay intact: "C:\Data" becomes
// "c:/data". The result is for comparing and not for opening files.
std::string normalize_path_key(const fs::path& path)
{
    std::string key = path_text(path);
    for (char& c : key) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// Keeps the first spelling of a path and appends in call order, which callers depend on for
// precedence and for pairing databases with side files.
void record_source_key(DiscoveredSources& sources, const std::string& name, const fs::path& path)
{
    auto& list = sources[name];
    std::string key = normalize_path_key(path);
    for (const auto& known : list) {
        if (normalize_path_key(known) == key)
            return;
    }
    list.push_back(path);
}

// Unset locations are skipped and the first of several equal keys is kept: "/x/App", "/x/app" and
// "/y" give "/x/App" and "/y". The order of the result decides which root wins during copying.
std::vector<fs::path> dedupe_legacy_roots(const LegacyLocations& locations)
{
    std::vector<fs::path> roots;
    std::vector<std::string> keys;
    for (const auto* location : { &locations.app_config_path, &locations.app_data_path, &locations.app_local_data_path }) {
        if (!*location)
            continue;
        std::string key = normalize_path_key(**location);
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            continue;
        keys.push_back(key);
        roots.push_back(**location);
    }
    return roots;
}

VoidResult migrate_legacy_user_data(const LegacyLocations& locations, const MigrationFolders& folders,
                                    MigrationState& state, std::string_view migration_id,
                                    std::string_view app_version, const LegacyMigrationOptions& options)
{
    return LegacyMigrationRun(locations, folders, state, migration_id, app_version, options).run();
}

} // namespace lumendesk
