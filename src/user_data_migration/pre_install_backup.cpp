/*
 * Copies the discovered old data into a fresh folder and describes the copy in a JSON manifest,
 * from which a later run can take the result again. The manifest is written after the last copy,
 * so a folder without one is an unfinished backup and reads back as nothing. Reading takes a
 * manifest as a whole or not at all: one malformed entry rejects the backup.
 */
#include "user_data_migration/pre_install_backup.h"

#include "common/atomic_file.h"
#include "common/paths.h"
#include "common/whole_file.h"
#include "user_data_migration/counting_copy.h"
#include "user_data_migration/host_platform.h"

#include <fstream>
#include <sstream>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MANIFEST_NAME = "manifest.json";

Json location_text(const std::optional<fs::path>& location)
{
    return location ? Json(path_text(*location)) : Json(nullptr);
}

bool name_taken(const fs::path& path)
{
    // The entry itself counts, so a dangling link of that name is taken too.
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    // A failed lookup counts as free. Otherwise an unreadable backups folder would make every name
    // look taken and the search for a free one would not end.
    return !ec && fs::exists(status);
}

// The time in the base name is exact to the second, so another backup within that second needs a
// suffix: with base and base-1 both present, the loop stops at counter 2 and returns base-2.
std::string free_backup_name(const fs::path& backups, const std::string& base)
{
    std::string name = base;
    for (std::uint64_t counter = 1; name_taken(backups / name); ++counter)
        name = base + "-" + std::to_string(counter);
    return name;
}

// Looks at the "legacy-db" source alone and lists bare file names, not paths. Without that source
// the result is an empty array, not null.
Json sqlite_sidecars(const DiscoveredSources& sources)
{
    Json names = Json::array();
    auto db = sources.find("legacy-db");
    if (db == sources.end())
        return names;
    for (const auto& path : db->second) {
        if (is_db_side_file(path))
            names.push_back(path_text(path.filename()));
    }
    return names;
}

} // namespace

// read_finished_backup looks these keys up by the same names, so a key renamed only here stops new
// entries from being read back.
Json backup_entry_json(const BackupEntry& entry)
{
    return Json {
        { "backup_path", entry.backup_path },
        { "file_count", entry.file_count },
        { "source_path", entry.source_path },
        { "total_size", entry.total_size },
    };
}

bool is_db_side_file(const fs::path& path)
{
    std::string name = path_text(path.filename());
    auto ends_with = [&](std::string_view suffix) {
        // The size check must come first: for a name shorter than the suffix the subtraction would
        // wrap around to a huge position and compare would throw.
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return ends_with(".db-wal") || ends_with(".db-shm");
}

Result<BackupResult> backup_existing_user_data(const fs::path& backups, const LegacyLocations& locations,
                                               const DiscoveredSources& sources, std::string_view app_version,
                                               std::string_view migration_id, const MigrationClock& clock)
{
    std::string base = format_local(clock(), "pre-install-%Y%m%d-%H%M%S");
    std::string name = free_backup_name(backups, base);
    fs::path folder = backups / name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Error("Failed to create " + path_text(folder) + ": " + ec.message());

    BackupResult result;
    result.folder_name = name;
    for (const auto& [source_name, paths] : sources) {
        for (const auto& path : paths) {
            // Each source has its own subfolder, so equal file names from two sources do not
            // collide: a file a.db of "legacy-db" goes to legacy-db/a.db. A path that ends in a
            // slash has no file name and is copied to the source's folder itself.
            fs::path target = folder / source_name;
            if (!path.filename().empty())
                target /= path.filename();
            auto copied = copy_path_counting(path, target, CopyMode::Replacing);
            // The first failed copy ends the backup. The folder stays behind without a manifest
            // and so does not count as finished.
            if (!copied)
                return copied.error();
            // A copy that succeeds without giving counts leaves no entry, and the loop goes on
            // with the next path.
            if (!copied->has_value())
                continue;
            const PathCounts& counts = **copied;
            result.entries.push_back({ path_text(path), path_text(target), counts.file_count, counts.total_size });
        }
    }

    Json entries = Json::array();
    for (const auto& entry : result.entries)
        entries.push_back(backup_entry_json(entry));
    // The clock is read again for backupTime, which therefore gives the end of the copying in UTC,
    // while the folder name carries the local time of the start.
    Json manifest = {
        { "appConfigPath", location_text(locations.app_config_path) },
        { "appDataPath", location_text(locations.app_data_path) },
        { "appLocalDataPath", location_text(locations.app_local_data_path) },
        { "appVersion", std::string(app_version) },
        { "backupRoot", path_text(folder) },
        { "backupTime", rfc3339_utc(clock()) },
        { "entries", std::move(entries) },
        { "homePath", location_text(locations.home_path) },
        { "installerType", "unknown" },
        { "migrationId", std::string(migration_id) },
        { "os", host_platform_family() },
        { "osRelease", host_os_release() },
        { "sqliteSidecars", sqlite_sidecars(sources) },
    };
    // A manifest in place marks the backup as complete, so it goes in whole.
    if (auto written = write_file_atomic(folder / MANIFEST_NAME, json_pretty(manifest)); !written)
        return Error("Failed to write backup manifest: " + written.error().message());
    return result;
}

// Answers from the manifest alone and does not look at the copied files. A missing folder, another
// version and a bad entry all give the same empty result, without a reason.
std::optional<BackupResult> read_finished_backup(const fs::path& backups, std::string_view folder_name,
                                                 std::string_view app_version)
{
    // Only a plain name inside the backups folder is looked at.
    fs::path name(folder_name);
    // Names such as "a/b" and "/a" have a parent path and are turned down; "." and ".." would lead
    // to the backups folder itself or the one above it.
    if (folder_name.empty() || name.has_parent_path() || name == "." || name == "..")
        return std::nullopt;
    auto text = read_whole_file(backups / name / MANIFEST_NAME);
    if (!text)
        return std::nullopt;
    // With exceptions switched off, a syntax error gives a discarded value, which is not an object
    // and fails the next check.
    Json manifest = Json::parse(*text, nullptr, false);
    // An absent appVersion becomes null, which equals no string, so such a manifest is treated
    // like one of another version.
    if (!manifest.is_object() || manifest.value("appVersion", Json()) != Json(std::string(app_version)))
        return std::nullopt;
    auto entries = manifest.find("entries");
    if (entries == manifest.end() || !entries->is_array())
        return std::nullopt;
    BackupResult result;
    result.folder_name = std::string(folder_name);
    for (const auto& item : *entries) {
        if (!item.is_object())
            return std::nullopt;
        auto source = item.find("source_path");
        auto backup = item.find("backup_path");
        auto count = item.find("file_count");
        auto size = item.find("total_size");
        // Types are checked before the values are fetched, since get would throw on a string in
        // place of a number and would convert -1 or 1.5 to an unsigned value without complaint.
        if (source == item.end() || !source->is_string() || backup == item.end() || !backup->is_string()
            || count == item.end() || !count->is_number_unsigned() || size == item.end() || !size->is_number_unsigned())
            return std::nullopt;
        result.entries.push_back({ source->get<std::string>(), backup->get<std::string>(), count->get<std::uint64_t>(),
            size->get<std::uint64_t>() });
    }
    return result;
}

} // namespace lumendesk
