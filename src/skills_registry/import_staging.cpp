/*
 * Copies or unpacks an import source into a folder of its own and finds the skill inside it. Each
 * staging is named by its token under the installs folder and keeps the package below `source`;
 * stage_import_source makes it, and open_staged_import finds it again from the token alone. Zip
 * entries pass a check of their names and a limit on the total bytes written, while a folder copy
 * leaves links out and records them. Stagings outlive the call that made them: list_stagings finds
 * them and discard_staged_import removes one.
 */
#include "skills_registry/import_staging.h"

#include "common/clock.h"
#include "common/paths.h"
#include "common/text_case.h"
#include "common/unique_fd.h"
#include "common/write_all.h"
#include "skills_registry/skill_files.h"
#include "zip/zip_archive.h"
#include "zip/zip_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// Starts each token made here; discard_staged_import insists on it and list_stagings searches for
// it.
constexpr std::string_view TOKEN_PREFIX = "skill-import-";
constexpr std::string_view SOURCE_FOLDER = "source";
constexpr std::string_view SKILL_FILE = "SKILL.md";
// Enough for any burst of stagings within one program run; past it the
// clock or the folder is not what we think it is.
constexpr int MAX_TOKEN_ATTEMPTS = 1000;

std::string system_reason(int error_number)
{
    return std::strerror(error_number);
}

struct Staging {
    std::string token;
    fs::path dir;
};

// The staging folder is created exclusively: when another staging began in
// the same millisecond, this one takes the next free millisecond instead of
// sharing (and mixing) its folder.
Result<Staging> create_staging_folder(const fs::path& installs_dir)
{
    std::error_code ec;
    fs::create_directories(installs_dir, ec);
    if (ec)
        return Error("Failed to create staged import dir: " + ec.message());
    TimePoint time = now();
    for (int attempt = 0; attempt < MAX_TOKEN_ATTEMPTS; ++attempt) {
        std::string token = std::string(TOKEN_PREFIX) + compact_utc_millis(time);
        fs::path dir = installs_dir / token;
        // mkdir creates the folder or fails in one step, so two stagings cannot both get the same
        // one. Only EEXIST leads to another try; other errors, such as a missing permission, end
        // the attempts at once.
        if (::mkdir(dir.c_str(), 0777) == 0)
            return Staging { std::move(token), std::move(dir) };
        if (errno != EEXIST)
            return Error("Failed to create staged import dir: " + system_reason(errno));
        // The next try is a later millisecond, never the same one again
        // while the clock creeps towards the next.
        TimePoint later = now();
        // If the name for millisecond 250 is taken and the clock still reads 250, the next try is
        // 251; if the clock already reads 300, it is 300.
        TimePoint next = time + std::chrono::milliseconds(1);
        time = later > next ? later : next;
    }
    return Error("Failed to create staged import dir: " + system_reason(EEXIST));
}

// The folder's own name as the copy uses it: trailing separators and "."
// components do not count; a root or a ".." has none.
std::optional<fs::path> import_folder_name(const fs::path& source)
{
    // `/home/skills/demo/` gives `demo` although its last component is empty; `/`, `.` and
    // `demo/..` give nothing.
    std::optional<fs::path> last;
    for (const fs::path& part : source.relative_path()) {
        if (part.empty() || part == ".")
            continue;
        last = part;
    }
    if (!last || *last == "..")
        return std::nullopt;
    return last;
}

// Compares whole components, not characters: `/data/app2` does not begin with `/data/app`. A path
// begins with itself.
bool path_begins_with(const fs::path& path, const fs::path& prefix)
{
    auto it = path.begin();
    for (const fs::path& part : prefix) {
        if (part.empty())
            continue; // a trailing separator
        if (it == path.end() || *it != part)
            return false;
        ++it;
    }
    return true;
}

// True when copying `source` would copy the staging area into itself.
bool folder_contains(const fs::path& source, const fs::path& installs_dir)
{
    std::error_code ec;
    // Links are resolved on both sides, so a link that leads to a parent of the installs folder is
    // recognised too.
    fs::path real_source = fs::canonical(source, ec);
    if (ec)
        return false;
    // The weak form is used because the installs folder may not exist yet.
    fs::path real_installs = fs::weakly_canonical(installs_dir, ec);
    if (ec)
        return false;
    return path_begins_with(real_installs, real_source);
}

// Writes the decoded data of one entry, counting what really reaches the
// disk against the whole archive's budget.
class EntryFileWriter {
public:
    EntryFileWriter(int fd, std::uint64_t& written, std::uint64_t limit)
        : m_fd(fd), m_written(written), m_limit(limit) {}

    VoidResult operator()(std::span<const std::byte> piece)
    {
        // The subtraction cannot wrap, because the count starts at 0 and grows only after this
        // check. With a limit of 100 and 90 written, a piece of 10 fits, while one of 11 is
        // refused before any of it is written.
        if (piece.size() > m_limit - m_written)
            return Error("The extracted data exceeds the import limit of " + std::to_string(m_limit) + " bytes");
        if (!write_all(m_fd, std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size())))
            return Error(std::strerror(errno));
        m_written += piece.size();
        return {};
    }

private:
    int m_fd;
    // Refers to the counter in extract_zip, because a writer lives for one entry but the budget
    // spans the archive.
    std::uint64_t& m_written;
    std::uint64_t m_limit;
};

VoidResult extract_zip(const fs::path& archive_path, const fs::path& source_dir, const ImportLimits& limits)
{
    std::error_code ec;
    fs::create_directory(source_dir, ec);
    if (ec)
        return Error("Failed to create extracted import dir: " + ec.message());

    auto file = zip::open_zip_file(archive_path);
    if (!file)
        return Error("Failed to open zip " + path_text(archive_path) + ": " + file.error().message());
    auto archive = zip::ZipArchive::read(std::move(file).value(), limits.max_entries);
    if (!archive)
        return Error("Failed to read zip archive " + path_text(archive_path) + ": " + archive.error().message());

    std::uint64_t written = 0;
    for (std::size_t index = 0; index < archive->entry_count(); ++index) {
        auto reader = archive->open_entry(index);
        if (!reader)
            return Error("Failed to read zip entry " + std::to_string(index) + ": " + reader.error().message());
        const zip::ZipEntry& entry = reader->entry();
        auto relative = zip_entry_path(entry.name);
        if (!relative)
            return Error("Zip entry contains an invalid path: " + entry.name);
        const fs::path target = source_dir / *relative;

        if (entry.is_directory) {
            fs::create_directories(target, ec);
            if (ec)
                return Error("Failed to create extracted dir: " + ec.message());
            continue;
        }
        // A zip need not list a folder before the files in it, or at all, so parents are made on
        // demand.
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return Error("Failed to create extracted parent dir: " + ec.message());
        // Nothing in the staging is a link (none is ever made), but refuse to
        // write through one all the same.
        UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!out.valid())
            return Error("Failed to create extracted file: " + system_reason(errno));
        // A second entry with the same path has just truncated the earlier file, but the bytes of
        // both count against the limit.
        EntryFileWriter writer(out.get(), written, limits.max_extracted_bytes);
        if (auto extracted = reader->read_to(std::ref(writer)); !extracted)
            return Error("Failed to extract zip entry " + entry.name + ": " + extracted.error().message());
        // Closed by hand because close can report a late write error, which a destructor could not
        // pass on. release() gives up ownership first, so the descriptor is not closed twice.
        if (::close(out.release()) != 0)
            return Error("Failed to extract zip entry " + entry.name + ": " + system_reason(errno));
    }
    return {};
}

bool is_zip_name(const fs::path& source)
{
    const fs::path extension = source.extension(); // none for ".zip" alone
    if (extension.empty())
        return false;
    // `Pack.ZIP` has the extension `.ZIP`, which becomes `zip` without its dot and in lower case.
    return unicode_lower(path_text(extension).substr(1)) == "zip";
}

bool is_plain_folder_name(std::string_view token)
{
    if (token.empty() || token == "." || token == "..")
        return false;
    // The length is given because the set ends in a NUL, where a plain literal would stop. Without
    // separators the token names a direct child of the installs folder.
    return token.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

} // namespace

std::optional<fs::path> zip_entry_path(std::string_view name)
{
    if (name.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return std::nullopt;
    // Refuses `C:x` as well as `C:/x`, whatever the platform.
    const bool drive_prefix = name.size() >= 2 && name[1] == ':'
        && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    if (drive_prefix)
        return std::nullopt;

    // Resolves the name as text, without looking at the disk, and takes both slashes as
    // separators. `a/./b/../c` gives `a/c`; `a/../../b` is refused because its second `..` finds
    // no part left to drop. An empty name or `a/..` gives an empty path.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    fs::path relative;
    for (std::string_view part : parts)
        relative /= fs::path(std::string(part));
    return relative;
}

Result<fs::path> find_skill_root(const fs::path& folder)
{
    // SKILL.md at the top settles it, however many folders lie beside it.
    if (exists_following_links(folder / SKILL_FILE))
        return folder;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return Error("Failed to read staged import source: " + ec.message());
    std::optional<fs::path> only;
    int folders = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break; // the listing itself broke off: what was seen decides
        std::error_code entry_ec;
        // The status of the entry itself, so a link to a folder does not count as a folder. Loose
        // files are passed over as well.
        fs::file_status status = it->symlink_status(entry_ec);
        if (entry_ec || !fs::is_directory(status))
            continue;
        ++folders;
        only = it->path();
    }
    // Two folders fail even when only one of them holds SKILL.md, since the choice would be
    // ambiguous.
    if (folders == 1 && exists_following_links(*only / SKILL_FILE))
        return *only;
    return Error(std::string(SKILL_ROOT_NOT_FOUND));
}

Result<StagedImport> stage_import_source(const fs::path& installs_dir, const fs::path& source_path,
                                         const ImportLimits& limits)
{
    // A NUL would cut the name short and stat a different path.
    struct stat info {};
    if (source_path.native().find('\0') != std::string::npos || ::stat(source_path.c_str(), &info) != 0)
        return Error("Import source does not exist: " + path_text(source_path));
    // stat follows links, so a link that leads to a folder is imported as a folder.
    const bool is_folder = S_ISDIR(info.st_mode);
    if (is_folder && folder_contains(source_path, installs_dir))
        return Error("Import source " + path_text(source_path)
                     + " contains the data folder where imports are staged. Choose the skill's own folder");

    // Made only after the checks above, so a source that is missing or contains the staging area
    // leaves no folder behind.
    auto staging = create_staging_folder(installs_dir);
    if (!staging)
        return staging.error();
    const fs::path source_dir = staging->dir / SOURCE_FOLDER;

    StagedImport staged;
    if (is_folder) {
        auto name = import_folder_name(source_path);
        if (!name)
            return Error("Failed to determine import directory name for " + path_text(source_path));
        // The copy builds every path by appending to source_path, so what
        // follows it is the link's place inside the package.
        auto skip = [&](const fs::path& link) {
            // For the source `/p/demo` and the link `/p/demo/docs/x`, the rest is `/docs/x`;
            // without its leading slash and under the folder name it is recorded as `demo/docs/x`.
            // A source written with a trailing slash gives the same result.
            std::string inside = link.native().substr(source_path.native().size());
            inside.erase(0, inside.find_first_not_of('/'));
            std::error_code ec;
            fs::path target = fs::read_symlink(link, ec);
            staged.skipped_links.push_back({ path_text(*name / inside), ec ? std::string() : path_text(target) });
        };
        if (auto failed = copy_dir_recursive_without_links(source_path, source_dir / *name, skip))
            return Error("Failed to copy import directory: " + failed.message());
        staged.source_kind = import_source_kind::DIRECTORY;
    } else {
        if (!is_zip_name(source_path))
            return Error("Unsupported import source " + path_text(source_path)
                         + ". Only directories and .zip files are supported");
        if (auto extracted = extract_zip(source_path, source_dir, limits); !extracted)
            return extracted.error();
        staged.source_kind = import_source_kind::ZIP;
    }

    // A folder import lies one level below `source`, so its SKILL.md must be at its own top; a zip
    // may hold it at the top or inside its single folder.
    auto root = find_skill_root(source_dir);
    if (!root)
        return root.error();
    staged.import_token = std::move(staging->token);
    staged.source_path = source_path;
    staged.staging_dir = std::move(staging->dir);
    staged.skill_root = std::move(root).value();
    return staged;
}

std::vector<fs::path> list_stagings(const fs::path& installs_dir)
{
    constexpr std::string_view DOWNLOAD_PREFIX = "skill-remote-download-";
    std::vector<fs::path> found;
    std::error_code ec;
    // An installs folder that is missing or cannot be read gives an empty list, and an error
    // midway ends the list with what was found.
    for (fs::directory_iterator it(installs_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code type_error;
        // is_directory follows links, so the second test is what leaves out a link to a folder.
        if ((name.starts_with(TOKEN_PREFIX) || name.starts_with(DOWNLOAD_PREFIX)) && it->is_directory(type_error)
            && !it->is_symlink(type_error))
            found.push_back(it->path());
    }
    return found;
}

VoidResult discard_staged_import(const SkillPaths& paths, std::string_view import_token)
{
    // The prefix is required because the whole folder is deleted: no other folder under the
    // installs folder, such as a remote download, can be named here.
    if (!is_plain_folder_name(import_token) || !import_token.starts_with(TOKEN_PREFIX))
        return Error("Invalid import token: " + lossy_utf8(import_token));
    const fs::path staging_dir = paths.installs_dir / std::string(import_token);
    std::error_code ec;
    // A staging that is already gone is no error, so discarding twice succeeds.
    fs::remove_all(staging_dir, ec); // a link in it is removed, never followed
    if (ec)
        return Error("Failed to remove staged import " + path_text(staging_dir) + ": " + ec.message());
    return {};
}

Result<StagedImport> open_staged_import(const SkillPaths& paths, std::string_view import_token)
{
    if (!is_plain_folder_name(import_token))
        return Error("Invalid import token: " + lossy_utf8(import_token));
    const fs::path staging_dir = paths.installs_dir / std::string(import_token);
    const fs::path source_dir = staging_dir / SOURCE_FOLDER;
    auto root = find_skill_root(source_dir);
    if (!root)
        return root.error();
    StagedImport staged;
    staged.import_token = std::string(import_token);
    staged.source_kind = import_source_kind::PREPARED;
    // The staging does not record where the package came from, so `source` takes that place.
    // rename_staged_import relies on this to tell when the skill root is `source` itself.
    staged.source_path = source_dir;
    staged.staging_dir = staging_dir;
    staged.skill_root = std::move(root).value();
    return staged;
}

} // namespace lumendesk
