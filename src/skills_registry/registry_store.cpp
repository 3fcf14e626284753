/*
 * Reads and replaces the registry file and appends to the transaction log. Loading is two steps,
 * text then parse, which a caller can also run one by one to keep the text. Saving turns the
 * registry into text, writes and syncs a temporary file, renames it over the registry and then
 * syncs the folder; that order keeps a half-written registry from being seen. Saving and logging
 * do not call each other, so an operation that wants both must do both.
 */
#include "skills_registry/registry_store.h"

#include "common/clock.h"
#include "common/paths.h"
#include "common/write_all.h"
#include "skills_registry/skill_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// Makes the rename itself durable; a failure here changes nothing that a
// reader could see, so it is not reported.
void sync_folder(const fs::path& folder)
{
    // O_DIRECTORY makes the open fail on anything but a folder; syncing the folder's descriptor
    // flushes its entries, here the renamed name.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

Result<std::string> read_registry_text(const SkillPaths& paths)
{
    auto text = read_utf8_file(paths.registry_file);
    if (!text)
        return Error("Failed to read registry " + path_text(paths.registry_file) + ": " + text.error().message());
    return text;
}

Result<SkillRegistry> parse_registry_text(const SkillPaths& paths, std::string_view text)
{
    auto registry = strict_json::parse<SkillRegistry>(text);
    if (!registry)
        return Error("Failed to parse registry " + path_text(paths.registry_file) + ": " + registry.error().message());
    return registry;
}

Result<SkillRegistry> load_registry(const SkillPaths& paths)
{
    auto text = read_registry_text(paths);
    if (!text)
        return text.error();
    return parse_registry_text(paths, *text);
}

std::string registry_file_text(const SkillRegistry& registry)
{
    return strict_json::to_pretty(registry);
}

VoidResult save_registry(const SkillPaths& paths, const SkillRegistry& registry)
{
    // Every save goes through the one temporary file; two saves at once (an
    // asynchronous install beside a command on the main thread) would write
    // into each other's file and could rename a torn text into place. One at
    // a time, the last save wins whole.
    static std::mutex s_save_mutex;
    std::lock_guard lock(s_save_mutex);
    std::string text;
    // Serializing comes before the temporary file is opened, so a registry that cannot be turned
    // into text touches no file.
    try {
        text = registry_file_text(registry);
    } catch (const std::exception& error) {
        return Error(std::string("Failed to serialize skill registry: ") + error.what());
    }
    fs::path temporary = paths.registry_file;
    // Replaces the last extension, so skills-registry.json becomes skills-registry.json.tmp in the
    // same folder; a rename cannot cross file systems.
    temporary.replace_extension("json.tmp");
    std::string temporary_text = path_text(temporary);

    // O_TRUNC clears what an earlier failed save left behind, and O_NOFOLLOW makes the open fail
    // if the temporary name is a symbolic link.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return Error("Failed to create " + temporary_text + ": " + std::strerror(errno));
    if (!write_all(fd, text)) {
        // Kept before close, which may set errno itself and hide the real reason.
        int saved = errno;
        ::close(fd);
        return Error("Failed to write " + temporary_text + ": " + std::strerror(saved));
    }
    // Must precede the rename: otherwise a crash could leave the registry's name on a file whose
    // data never reached the disk.
    if (::fsync(fd) != 0) {
        int saved = errno;
        ::close(fd);
        return Error("Failed to sync " + temporary_text + ": " + std::strerror(saved));
    }
    if (::close(fd) != 0)
        return Error("Failed to write " + temporary_text + ": " + std::strerror(errno));
    if (std::rename(temporary.c_str(), paths.registry_file.c_str()) != 0)
        return Error("Failed to replace registry " + path_text(paths.registry_file) + " with " + temporary_text + ": "
                     + std::strerror(errno));
    sync_folder(paths.registry_file.parent_path());
    return {};
}

VoidResult append_transaction_log(const SkillPaths& paths, std::string_view type, std::string_view status,
                                  std::span<const SkillRegistryEntry> entries)
{
    SkillTransaction transaction;
    transaction.transaction_id = "skill-tx-" + compact_utc(now());
    transaction.created_at = rfc3339_utc(now());
    for (const auto& entry : entries)
        transaction.skill_codes.push_back(entry.code);
    transaction.status = std::string(status);
    transaction.type = std::string(type);
    std::string line = strict_json::to_compact(transaction) + "\n";

    std::string log_text = path_text(paths.transaction_log);
    // O_APPEND moves each write to the current end of the file, so lines added through another
    // descriptor since the open are not overwritten.
    int fd = ::open(paths.transaction_log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Error("Failed to open " + log_text + ": " + std::strerror(errno));
    // One write call, so lines of concurrent operations never interleave.
    if (!write_all(fd, line)) {
        int saved = errno;
        ::close(fd);
        return Error("Failed to append transaction log " + log_text + ": " + std::strerror(saved));
    }
    if (::close(fd) != 0)
        return Error("Failed to append transaction log " + log_text + ": " + std::strerror(errno));
    return {};
}

} // namespace lumendesk
