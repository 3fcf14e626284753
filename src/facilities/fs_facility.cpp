/*
 * Runs the page's file commands on worker threads. call() queues run(), which picks the command by
 * name, reads its arguments and hands FsScope::run a lambda; the lambda works on an open folder
 * and a final name, and returns 0 or an errno that becomes the error text. Files opened by the
 * page sit in the shared resource table under a number, by which read, write, seek, fstat and
 * ftruncate find them again. Whole-file writes and copies go through the replace helpers, while
 * appends write to the file in place.
 */
#include "facilities/fs_facility.h"

#include "common/base64.h"
#include "common/beneath.h"
#include "common/paths.h"
#include "common/unique_fd.h"
#include "common/write_all.h"
#include "facilities/facility_args.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace lumendesk {

namespace {

std::string system_reason(int error)
{
    return std::strerror(error);
}

Error failure(std::string_view verb, std::string_view path, int error)
{
    return Error("Failed to " + std::string(verb) + " " + std::string(path) + ": " + system_reason(error));
}

OrderedJson stat_json(const struct stat& info, bool is_symlink)
{
    OrderedJson out = OrderedJson::object();
    out["isFile"] = S_ISREG(info.st_mode);
    out["isDirectory"] = S_ISDIR(info.st_mode);
    out["isSymlink"] = is_symlink;
    out["size"] = static_cast<std::int64_t>(info.st_size);
    out["mtime"] = modified_ms(info);
    return out;
}

// The errno of a whole-file read, or 0 with the bytes.
int read_whole_fd(int fd, std::string& bytes, bool& too_large, bool& grew)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    // Sets the flag and returns 0, since no errno describes this. The caller must therefore test
    // both flags before it uses the bytes.
    if (static_cast<std::uint64_t>(info.st_size) > FsFacility::MAX_WHOLE_FILE) {
        too_large = true;
        return 0;
    }
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; trying again loses nothing.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        bytes.append(buffer, static_cast<size_t>(got));
        // Checked again while reading, because the size above was only a snapshot: the file can
        // grow, and some special files report 0 and still deliver data.
        if (bytes.size() > FsFacility::MAX_WHOLE_FILE) {
            grew = true;
            return 0;
        }
    }
}

VoidResult write_all(int fd, std::string_view bytes, std::string_view shown)
{
    // One write may take only part of the bytes, so the loop goes on with the rest until none are
    // left.
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return failure("write", shown, errno);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

// An entry of `folder` that must exist; ELOOP when it is a link (the path
// was resolved through every link, so one here is new).
int stat_entry(const ScopedPath& path, struct stat& info, FinalComponent final)
{
    // An invalid folder descriptor means the parent folder is not there, so the entry cannot be
    // either.
    if (!path.folder.valid())
        return ENOENT;
    if (::fstatat(path.folder.get(), path.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (final == FinalComponent::Follow && S_ISLNK(info.st_mode))
        return ELOOP;
    return 0;
}

// Returns the descriptor, or the errno as a negative number, so callers pass on -fd. O_NOFOLLOW
// makes the open fail if the last component has become a link, and O_CLOEXEC keeps the descriptor
// out of programs started later.
int open_entry(const ScopedPath& path, int flags, mode_t mode = 0)
{
    if (!path.folder.valid())
        return -ENOENT;
    int fd = ::openat(path.folder.get(), path.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    return fd < 0 ? -errno : fd;
}

mode_t current_umask()
{
    // The mask can be read only by setting it, so it is set, put back and remembered. The static
    // runs this once even with several workers; a later change of the mask is not noticed.
    static const mode_t mask = [] {
        mode_t value = ::umask(022);
        ::umask(value);
        return value;
    }();
    return mask;
}

// The error text of a path operation's outcome.
Error outcome_error(int outcome, std::string_view verb, std::string_view shown)
{
    // REFUSED shares the outcome value with the errno numbers and has to be sorted out before
    // strerror sees it.
    if (outcome == FsScope::REFUSED)
        return FsScope::forbidden(shown);
    return failure(verb, shown, outcome);
}

VoidResult as_result(int outcome, std::string_view verb, std::string_view shown)
{
    if (outcome == 0)
        return {};
    return outcome_error(outcome, verb, shown);
}

Result<std::int64_t> mode_argument(const FacilityArgs& args)
{
    auto mode = args.optional_integer("mode");
    if (!mode)
        return mode.error();
    // -1 stands for "not given", which callers test with >= 0; a mode of 0 is a real value. JSON
    // has no octal, so the page sends 420 for 0644.
    if (!*mode)
        return std::int64_t(-1);
    if (**mode < 0 || **mode > 07777)
        return args.invalid("mode", "permission bits from 0 to 0o7777");
    return **mode;
}

// An open file of the page.
class FileHandle final : public Resource {
public:
    explicit FileHandle(UniqueFd fd) : m_fd(std::move(fd)) {}

    void close() override
    {
        // Waits for an operation in progress. Without the lock the descriptor could be closed, and
        // its number reused for another file, in the middle of a read.
        std::lock_guard lock(m_mutex);
        m_fd.reset();
    }

    // Runs the body with the lock held, so operations on one handle take turns and do not disturb
    // each other's file position. The body must not close the same handle, because the mutex is
    // not recursive and would block forever.
    template <typename Body>
    Result<OrderedJson> with_fd(Body body)
    {
        std::lock_guard lock(m_mutex);
        // A worker may still hold the handle after the page closed it.
        if (!m_fd.valid())
            return Error("the file handle is closed");
        return body(m_fd.get());
    }

private:
    std::mutex m_mutex;
    UniqueFd m_fd;
};

// The order of the fields matters, since the "create" command fills them by position. The defaults
// describe a plain open for reading.
struct OpenOptions {
    bool read = true;
    bool write = false;
    bool append = false;
    bool truncate = false;
    bool create = false;
    bool create_new = false;
};

Result<OpenOptions> open_options(const FacilityArgs& args)
{
    OpenOptions options;
    const Json* given = args.find("options");
    if (!given)
        return options;
    if (!given->is_object())
        return args.invalid("options", "an object");
    FacilityArgs inner(*given, args.key());
    auto read = inner.flag("read", false);
    auto write = inner.flag("write", false);
    auto append = inner.flag("append", false);
    auto truncate = inner.flag("truncate", false);
    auto create = inner.flag("create", false);
    auto create_new = inner.flag("createNew", false);
    // All six flags are read first, and the first bad one in this order is reported.
    for (auto* flag : { &read, &write, &append, &truncate, &create, &create_new }) {
        if (!*flag)
            return flag->error();
    }
    options.write = *write;
    options.append = *append;
    options.truncate = *truncate;
    options.create = *create;
    options.create_new = *create_new;
    // Reading is implied unless writing or appending was asked for: an empty object reads, {write:
    // true} only writes, and {read: true, append: true} does both.
    options.read = *read || !(options.write || options.append);
    return options;
}

} // namespace

Result<std::string> FsFacility::read_file(const ScopeSet& given, std::string_view path)
{
    std::uint64_t size = 0;
    auto file = open_file(given, path, size);
    if (!file)
        return file.error();
    std::string bytes;
    bool too_large = false;
    bool grew = false;
    // A refusal by the scope has already been reported through open_file, so what arrives here is
    // an errno.
    if (int outcome = read_whole_fd(file->get(), bytes, too_large, grew); outcome != 0)
        return outcome_error(outcome, "read", path);
    if (too_large)
        return Error("Failed to read " + std::string(path) + ": the file is larger than "
            + std::to_string(MAX_WHOLE_FILE >> 20) + " MiB; read it in parts through a handle");
    if (grew)
        return Error("Failed to read " + std::string(path) + ": the file grew beyond the size limit while it was read");
    return bytes;
}

Result<UniqueFd> FsFacility::open_file(const ScopeSet& given, std::string_view path, std::uint64_t& size)
{
    FsScope scope(given, PathVariables::current());
    UniqueFd file;
    int outcome = scope.run(path, FinalComponent::Follow, [&](ScopedPath& reached) {
        int fd = open_entry(reached, O_RDONLY);
        if (fd < 0)
            return -fd;
        // Stored before the checks below, so that the descriptor is closed on every early return.
        file.reset(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return errno;
        if (S_ISDIR(info.st_mode))
            return EISDIR;
        // Measured on the open descriptor, so the size belongs to the file that is handed back. It
        // means something only when the call succeeds.
        size = static_cast<std::uint64_t>(info.st_size);
        return 0;
    });
    if (outcome != 0)
        return outcome_error(outcome, "read", path);
    return file;
}

VoidResult FsFacility::write_file(const ScopeSet& given, std::string_view path, std::string_view bytes,
                                  const WriteOptions& options)
{
    FsScope scope(given, PathVariables::current());
    // The mask removes bits from the wanted mode: 0666 with a mask of 022 becomes 0644. This
    // applies to new files only; an existing file keeps its own mode.
    mode_t new_mode = options.mode.value_or(0644) & ~current_umask() & 07777;
    int outcome = scope.run(path, FinalComponent::Follow, [&](ScopedPath& reached) {
        struct stat info {};
        int found = stat_entry(reached, info, FinalComponent::Follow);
        // ENOENT only says that the file is new. Any other error, such as ELOOP for a link, ends
        // the write.
        if (found != 0 && found != ENOENT)
            return found;
        bool exists = found == 0;
        if (!exists && !options.create)
            return ENOENT;
        // ENOENT from above can also mean that the parent folder is missing, and this does not
        // create folders.
        if (!reached.folder.valid())
            return ENOENT;
        // Without a still_wanted callback the write always counts as wanted.
        auto given_up = [&] { return options.still_wanted && !options.still_wanted(); };
        if (options.append) {
            // Asked once, before the file is opened; bytes already appended are not taken back.
            if (given_up())
                return ECANCELED;
            int fd = open_entry(reached, O_WRONLY | O_APPEND | (options.create ? O_CREAT : 0), new_mode);
            if (fd < 0)
                return -fd;
            UniqueFd file(fd);
            // Having two arguments, this is the shared helper and not the local one, and it leaves
            // the reason in errno.
            return lumendesk::write_all(file.get(), bytes) ? 0 : errno;
        }
        if (exists && S_ISDIR(info.st_mode))
            return EISDIR;
        mode_t mode = exists ? (info.st_mode & 07777) : new_mode;
        // The helper reports a negative errno, hence the minus sign. Its last argument lets the
        // replacement be called off with ECANCELED when the caller has given up.
        return -beneath::replace_with_bytes(reached.folder.get(), reached.name, mode, bytes,
                                            [&] { return given_up() ? ECANCELED : 0; });
    });
    return as_result(outcome, "write", path);
}

VoidResult FsFacility::copy_picked_file(const PickedFiles& picked, const ScopeSet& given, std::string_view name,
                                        std::uint64_t size, std::int64_t mtime_ms, std::string_view to_path,
                                        const WriteOptions& options)
{
    const std::string shown(name);
    // Several picks can share name, size and time, so there may be more than one candidate to try.
    const auto picks = picked.find(name, size, mtime_ms);
    if (picks.empty())
        return Error("not a picked file: " + shown);
    UniqueFd source;
    // Points into picks, which must therefore live until the copy is done.
    const PickedFile* chosen = nullptr;
    for (const PickedFile& pick : picks) {
        // Non-blocking, so a FIFO swapped in since cannot hold the worker.
        int fd = ::open(pick.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            continue;
        UniqueFd opened(fd);
        struct stat info {};
        // Compares the opened file and not its path, so the file that is checked is the very one
        // that is read. A candidate that no longer matches is closed and the next one is tried.
        if (::fstat(fd, &info) == 0 && pick.unchanged(info)) {
            source = std::move(opened);
            chosen = &pick;
            break;
        }
    }
    if (!chosen)
        return Error("the picked file has changed: " + shown);

    FsScope scope(given, PathVariables::current());
    mode_t new_mode = options.mode.value_or(0644) & ~current_umask() & 07777;
    // Carries the reason out of the nested lambdas, so that a changed source gets its own message
    // and not the errno text.
    bool changed = false;
    int outcome = scope.run(to_path, FinalComponent::Follow, [&](ScopedPath& target) {
        if (!target.folder.valid())
            return ENOENT;
        struct stat info {};
        int found = stat_entry(target, info, FinalComponent::Follow);
        if (found != 0 && found != ENOENT)
            return found;
        bool exists = found == 0;
        if (exists && S_ISDIR(info.st_mode))
            return EISDIR;
        mode_t mode = exists ? (info.st_mode & 07777) : new_mode;
        return -beneath::replace_with(target.folder.get(), target.name, mode, [&](int fd) {
            // The descriptor keeps its position between uses, so each copy starts by going back to
            // the beginning.
            if (::lseek(source.get(), 0, SEEK_SET) < 0)
                return errno;
            if (int copied = beneath::copy_contents(source.get(), fd); copied < 0)
                return -copied;
            // A file written to while it was copied is not the one picked:
            // the copy is dropped and the old target stays.
            struct stat after {};
            struct stat written {};
            if (::fstat(source.get(), &after) != 0 || ::fstat(fd, &written) != 0)
                return errno;
            // Both ends are tested: the source must still match the pick, and the copy must have
            // exactly the picked number of bytes.
            if (!chosen->unchanged(after) || static_cast<std::uint64_t>(written.st_size) != chosen->size) {
                changed = true;
                return ESTALE;
            }
            return 0;
        });
    });
    // Tested before the outcome, which would otherwise be reported as a plain ESTALE.
    if (changed)
        return Error("the picked file has changed: " + shown);
    if (outcome == FsScope::REFUSED)
        return FsScope::forbidden(to_path);
    if (outcome != 0)
        return Error("Failed to copy " + shown + " to " + std::string(to_path) + ": " + system_reason(outcome));
    return {};
}

FsFacility::FsFacility(WorkQueue& workers, ResourceTable& resources, const PickedFiles& picked, const ChosenPaths* chosen)
    : m_workers(workers)
    , m_resources(resources)
    , m_picked(picked)
    , m_chosen(chosen)
{
}

void FsFacility::call(FacilityCall call, Reply reply)
{
    // The task owns the call and a copy of the reply, since this function returns before the work
    // starts. It also uses this object, so the queue has to finish before the facility is
    // destroyed.
    m_workers.post([this, call = std::move(call), reply] { reply(run(call)); });
}

Result<OrderedJson> FsFacility::run(const FacilityCall& call)
{
    static const ScopeSet NOTHING;
    // A call without a global scope gets an empty one, so the code below need not test for null.
    const ScopeSet& global_scope = call.global_scope ? *call.global_scope : NOTHING;
    std::vector<std::string> chosen = m_chosen ? m_chosen->paths() : std::vector<std::string> {};
    ScopeSet widened;
    if (!chosen.empty()) {
        // The chosen paths go into a copy; the scope that belongs to the grant is shared and stays
        // as it is. The paths are read anew for every command, so a choice made in a dialog counts
        // from the next command on.
        widened = global_scope;
        widened.exact = std::move(chosen);
    }
    const ScopeSet& given_scope = widened.exact.empty() ? global_scope : widened;
    FsScope scope(given_scope, PathVariables::current());
    FacilityArgs args(call.args, call.key);
    const std::string& command = call.command;

    // Shared by the commands that work on an open file. The returned shared pointer keeps the
    // handle object alive even if the page closes its number meanwhile.
    auto handle = [&]() -> Result<std::shared_ptr<FileHandle>> {
        auto rid = args.integer("rid");
        if (!rid)
            return rid.error();
        // The range is tested before narrowing: 4294967297 would otherwise turn into 1 and find a
        // different file.
        auto file = *rid > 0 && *rid <= UINT32_MAX ? m_resources.find_as<FileHandle>(static_cast<std::uint32_t>(*rid)) : nullptr;
        if (!file)
            return Error("no open file with rid " + std::to_string(*rid));
        return file;
    };

    if (command == "exists") {
        auto path = args.text("path");
        if (!path)
            return path.error();
        int outcome = scope.run(*path, FinalComponent::Follow, [&](ScopedPath& reached) {
            struct stat info {};
            return stat_entry(reached, info, FinalComponent::Follow);
        });
        // Only a refusal is an error. Any errno, not just ENOENT, makes the answer false.
        if (outcome == FsScope::REFUSED)
            return FsScope::forbidden(*path);
        return OrderedJson(outcome == 0);
    }
    if (command == "stat" || command == "lstat") {
        auto path = args.text("path");
        if (!path)
            return path.error();
        // lstat describes a link itself. With stat, a link that turns up at the final name ends in
        // ELOOP, so isSymlink can be true only for lstat.
        FinalComponent final = command == "lstat" ? FinalComponent::NoFollow : FinalComponent::Follow;
        struct stat info {};
        int outcome = scope.run(*path, final, [&](ScopedPath& reached) { return stat_entry(reached, info, final); });
        if (outcome != 0)
            return outcome_error(outcome, "stat", *path);
        return stat_json(info, S_ISLNK(info.st_mode));
    }
    if (command == "read_dir") {
        auto path = args.text("path");
        if (!path)
            return path.error();
        std::vector<std::pair<std::string, unsigned char>> entries;
        int outcome = scope.run(*path, FinalComponent::Follow, [&](ScopedPath& reached) {
            int fd = open_entry(reached, O_RDONLY | O_DIRECTORY);
            if (fd < 0)
                return -fd;
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                // Saved at once, because close may change errno. On success the descriptor belongs
                // to dir, and closedir closes it.
                int error = errno;
                ::close(fd);
                return error;
            }
            // Starts from an empty list, so entries from an earlier run of this lambda could not
            // be listed twice.
            entries.clear();
            // readdir returns null both at the end and on failure, and only errno tells the two
            // apart, so it has to be cleared first.
            errno = 0;
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                unsigned char type = entry->d_type;
                // Some file systems do not give the type with the name, so it is asked for
                // separately, without following links.
                if (type == DT_UNKNOWN) {
                    struct stat info {};
                    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
                }
                entries.emplace_back(std::move(name), type);
            }
            int error = errno;
            ::closedir(dir);
            return error;
        });
        if (outcome != 0)
            return outcome_error(outcome, "read folder", *path);
        // The system returns entries in no particular order; sorting by name gives the page a
        // stable list.
        std::sort(entries.begin(), entries.end());
        OrderedJson list = OrderedJson::array();
        for (const auto& [name, type] : entries) {
            OrderedJson entry = OrderedJson::object();
            entry["name"] = name;
            // Sockets, devices and other special files have all three flags false.
            entry["isDirectory"] = type == DT_DIR;
            entry["isFile"] = type == DT_REG;
            entry["isSymlink"] = type == DT_LNK;
            list.push_back(std::move(entry));
        }
        return list;
    }
    if (command == "read_text_file" || command == "read_file") {
        auto path = args.text("path");
        if (!path)
            return path.error();
        if (call.raw && command == "read_file") {
            // The byte path streams the file itself: hand the opened file over.
            std::uint64_t size = 0;
            auto opened = open_file(given_scope, *path, size);
            if (!opened)
                return opened.error();
            // The descriptor now belongs to the raw object, and the reply carries only the size.
            call.raw->read_file = std::move(*opened);
            call.raw->read_size = size;
            return OrderedJson(static_cast<std::int64_t>(size));
        }
        auto bytes = read_file(given_scope, *path);
        if (!bytes)
            return bytes.error();
        if (command == "read_file")
            return OrderedJson(base64_encode(*bytes));
        // A JSON string has to be UTF-8, while a file can hold any bytes. A page that needs them
        // exactly uses read_file, which answers in Base64.
        return OrderedJson(lossy_utf8(*bytes));
    }
    if (command == "write_text_file" || command == "write_file") {
        auto path = args.text("path");
        if (!path)
            return path.error();
        auto append = args.flag("append", false);
        // A missing file is created unless the page says otherwise.
        auto create = args.flag("create", true);
        auto mode = mode_argument(args);
        if (!append)
            return append.error();
        if (!create)
            return create.error();
        if (!mode)
            return mode.error();
        std::string bytes;
        if (command == "write_text_file") {
            auto contents = args.text("contents");
            if (!contents)
                return contents.error();
            bytes = std::move(*contents);
        } else if (call.raw) {
            // Takes the bytes out of the raw object without copying them.
            bytes = std::move(call.raw->write_bytes);
        } else {
            auto data = args.text("data");
            if (!data)
                return data.error();
            auto decoded = base64_decode(*data);
            if (!decoded)
                return args.invalid("data", "Base64 text");
            bytes = std::move(*decoded);
        }
        // Filled by position: append, create, mode, still_wanted. Only a write on the byte path
        // can be called off.
        WriteOptions options { *append, *create, std::nullopt, call.raw ? call.raw->still_wanted : nullptr };
        if (*mode >= 0)
            options.mode = static_cast<mode_t>(*mode);
        if (auto written = write_file(given_scope, *path, bytes, options); !written)
            return written.error();
        return OrderedJson(nullptr);
    }
    if (command == "mkdir") {
        auto path = args.text("path");
        if (!path)
            return path.error();
        auto recursive = args.flag("recursive", false);
        auto mode = mode_argument(args);
        if (!recursive)
            return recursive.error();
        if (!mode)
            return mode.error();
        // The system takes the umask off this, so 0777 usually ends up as 0755.
        mode_t folder_mode = *mode >= 0 ? static_cast<mode_t>(*mode) : 0777;
        int outcome = scope.run(*path, FinalComponent::Follow, [&](ScopedPath& reached) {
            if (*recursive) {
                // Works from the root and the relative path, because with recursive the parent
                // folder may not exist yet. The helper returns the last folder opened, which is
                // not needed here and is closed at once.
                int fd = beneath::make_folders(reached.root.get(), reached.relative, folder_mode);
                if (fd < 0)
                    return -fd;
                ::close(fd);
                return 0;
            }
            if (!reached.folder.valid())
                return ENOENT;
            return ::mkdirat(reached.folder.get(), reached.name.c_str(), folder_mode) == 0 ? 0 : errno;
        });
        if (auto done = as_result(outcome, "create folder", *path); !done)
            return done.error();
        return OrderedJson(nullptr);
    }
    if (command == "remove") {
        auto path = args.text("path");
        if (!path)
            return path.error();
        auto recursive = args.flag("recursive", false);
        if (!recursive)
            return recursive.error();
        bool root_folder = false;
        // NoFollow makes this remove a link itself and leave what it points to alone.
        int outcome = scope.run(*path, FinalComponent::NoFollow, [&](ScopedPath& reached) {
            // The scope admits the home and temporary folders themselves;
            // deleting one of those whole is never what a page means to do.
            if (scope.is_variable_root(reached.real)) {
                // Returns 0 and leaves the refusal to the flag, which is why the flag is tested
                // before the outcome.
                root_folder = true;
                return 0;
            }
            struct stat info {};
            if (int found = stat_entry(reached, info, FinalComponent::NoFollow); found != 0)
                return found;
            // Only a folder needs the tree removal. Without recursive, a folder goes through
            // AT_REMOVEDIR, which fails if it still has entries.
            if (S_ISDIR(info.st_mode) && *recursive)
                return -beneath::remove_tree(reached.folder.get(), reached.name);
            int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
            return ::unlinkat(reached.folder.get(), reached.name.c_str(), flags) == 0 ? 0 : errno;
        });
        if (root_folder)
            return FsScope::forbidden(*path);
        if (auto done = as_result(outcome, "remove", *path); !done)
            return done.error();
        return OrderedJson(nullptr);
    }
    if (command == "copy_file" || command == "rename") {
        bool copy = command == "copy_file";
        auto from = args.text(copy ? "fromPath" : "oldPath");
        if (!from)
            return from.error();
        auto to = args.text(copy ? "toPath" : "newPath");
        if (!to)
            return to.error();
        // A copy reads through a link to its contents; a rename moves the link itself.
        FinalComponent final = copy ? FinalComponent::Follow : FinalComponent::NoFollow;
        // Both paths can be refused with the same outcome value, so this notes when it was the
        // target, for the right path in the message.
        const std::string* refused = nullptr;
        bool root_folder = false;
        int outcome = scope.run(*from, final, [&](ScopedPath& source) {
            // Moving the home or temporary folder away would be as bad as deleting it. Copying
            // needs no such test, because a folder fails with EISDIR below.
            if (!copy && scope.is_variable_root(source.real)) {
                root_folder = true;
                return 0;
            }
            UniqueFd input;
            struct stat info {};
            if (copy) {
                int fd = open_entry(source, O_RDONLY);
                if (fd < 0)
                    return -fd;
                input = UniqueFd(fd);
                if (::fstat(input.get(), &info) != 0)
                    return errno;
                if (S_ISDIR(info.st_mode))
                    return EISDIR;
            } else if (!source.folder.valid()) {
                return ENOENT;
            }
            // Nested, so that the source folder is still open while the target is resolved;
            // renameat needs both descriptors at once.
            int inner = scope.run(*to, final, [&](ScopedPath& target) {
                if (!target.folder.valid())
                    return ENOENT;
                if (copy) {
                    // Goes back to the start, so the copy is complete even if the descriptor was
                    // read before.
                    if (::lseek(input.get(), 0, SEEK_SET) < 0)
                        return errno;
                    // The copy takes the permission bits of the source, also when it replaces an
                    // existing file.
                    return -beneath::replace_with_copy(target.folder.get(), target.name, info.st_mode & 07777, input.get());
                }
                // Replaces an existing target file in one step. It cannot move between file
                // systems; the page then gets that error, as there is no fallback to copying.
                return ::renameat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str()) == 0 ? 0 : errno;
            });
            if (inner == FsScope::REFUSED)
                refused = &*to;
            return inner;
        });
        if (root_folder)
            return FsScope::forbidden(*from);
        if (outcome == FsScope::REFUSED)
            return FsScope::forbidden(refused ? *refused : *from);
        if (outcome != 0)
            return Error("Failed to " + std::string(copy ? "copy " : "rename ") + *from + " to " + *to + ": " + system_reason(outcome));
        return OrderedJson(nullptr);
    }
    if (command == "copy_picked_file") {
        auto name = args.text("name");
        if (!name)
            return name.error();
        // The page knows no path for a picked file, so name, size and modification time together
        // identify it.
        auto size = args.integer("size");
        if (!size)
            return size.error();
        auto modified = args.integer("lastModified");
        if (!modified)
            return modified.error();
        auto to = args.text("toPath");
        if (!to)
            return to.error();
        auto mode = mode_argument(args);
        if (!mode)
            return mode.error();
        // A negative size must stop here, since the cast below would turn -1 into a huge unsigned
        // number.
        if (*size < 0)
            return args.invalid("size", "a size of zero or more");
        // Only the mode matters here; copy_picked_file does not look at the other options.
        WriteOptions options;
        if (*mode >= 0)
            options.mode = static_cast<mode_t>(*mode);
        if (auto copied = copy_picked_file(m_picked, given_scope, *name, static_cast<std::uint64_t>(*size), *modified, *to, options); !copied)
            return copied.error();
        return OrderedJson(nullptr);
    }
    if (command == "truncate") {
        auto path = args.text("path");
        if (!path)
            return path.error();
        auto length = args.optional_integer("len");
        if (!length)
            return length.error();
        int outcome = scope.run(*path, FinalComponent::Follow, [&](ScopedPath& reached) {
            int fd = open_entry(reached, O_WRONLY);
            if (fd < 0)
                return -fd;
            UniqueFd file(fd);
            // A missing or negative length means 0 and empties the file. A length beyond the end
            // extends it with zero bytes.
            return ::ftruncate(file.get(), std::max<std::int64_t>(0, length->value_or(0))) == 0 ? 0 : errno;
        });
        if (auto done = as_result(outcome, "truncate", *path); !done)
            return done.error();
        return OrderedJson(nullptr);
    }
    if (command == "open" || command == "create") {
        auto path = args.text("path");
        if (!path)
            return path.error();
        OpenOptions options;
        if (command == "create") {
            // By position: no read, write, no append, truncate, create, not createNew. An existing
            // file is therefore emptied, not refused.
            options = { false, true, false, true, true, false };
        } else {
            auto given = open_options(args);
            if (!given)
                return given.error();
            options = *given;
        }
        int flags = 0;
        bool writes = options.write || options.append;
        // Append counts as writing, so append alone gives O_WRONLY, and together with read it
        // gives O_RDWR.
        flags |= options.read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
        if (options.append)
            flags |= O_APPEND;
        if (options.truncate)
            flags |= O_TRUNC;
        if (options.create)
            flags |= O_CREAT;
        if (options.create_new)
            flags |= O_CREAT | O_EXCL;
        UniqueFd fd;
        int outcome = scope.run(*path, FinalComponent::Follow, [&](ScopedPath& reached) {
            // The mode counts only when the file is created, and the system takes the umask off
            // it.
            int opened = open_entry(reached, flags, 0644);
            if (opened < 0)
                return -opened;
            fd = UniqueFd(opened);
            return 0;
        });
        if (auto done = as_result(outcome, "open", *path); !done)
            return done.error();
        // The table keeps the handle under the number the page gets. If adding fails, the handle
        // is dropped and its file closed.
        auto rid = m_resources.add(std::make_shared<FileHandle>(std::move(fd)));
        if (!rid)
            return rid.error();
        return OrderedJson(*rid);
    }
    if (command == "read") {
        auto file = handle();
        if (!file)
            return file.error();
        auto length = args.integer("len");
        if (!length)
            return length.error();
        if (*length < 0)
            return args.invalid("len", "a length of zero or more");
        // A longer request is cut to the chunk limit, so the page may get less than it asked for
        // and has to read on.
        size_t wanted = static_cast<size_t>(std::min(*length, MAX_READ_CHUNK));
        return (*file)->with_fd([&](int fd) -> Result<OrderedJson> {
            std::string bytes(wanted, '\0');
            size_t got = 0;
            // Goes on after short reads until the buffer is full or the file ends. For a length
            // above zero, an empty answer thus means the end of the file.
            while (got < wanted) {
                ssize_t n = ::read(fd, bytes.data() + got, wanted - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return Error("Failed to read from the file: " + system_reason(errno));
                if (n == 0)
                    break;
                got += static_cast<size_t>(n);
            }
            bytes.resize(got);
            return OrderedJson(base64_encode(bytes));
        });
    }
    if (command == "write") {
        auto file = handle();
        if (!file)
            return file.error();
        auto data = args.text("data");
        if (!data)
            return data.error();
        auto bytes = base64_decode(*data);
        if (!bytes)
            return args.invalid("data", "Base64 text");
        return (*file)->with_fd([&](int fd) -> Result<OrderedJson> {
            if (auto written = write_all(fd, *bytes, "the file"); !written)
                return written.error();
            // Counts the decoded bytes and not the text: "QUJD" gives 3.
            return OrderedJson(static_cast<std::int64_t>(bytes->size()));
        });
    }
    if (command == "seek") {
        auto file = handle();
        if (!file)
            return file.error();
        auto offset = args.integer("offset");
        if (!offset)
            return offset.error();
        auto whence_text = args.optional_text("whence");
        if (!whence_text)
            return whence_text.error();
        std::string whence_name = whence_text->value_or("start");
        // -1 marks an unknown name; the three system constants are not negative.
        int whence = whence_name == "start" ? SEEK_SET : whence_name == "current" ? SEEK_CUR : whence_name == "end" ? SEEK_END : -1;
        if (whence < 0)
            return args.invalid("whence", "\"start\", \"current\" or \"end\"");
        return (*file)->with_fd([&](int fd) -> Result<OrderedJson> {
            // A negative offset is fine from "current" or "end": -10 from "end" lands ten bytes
            // before it. The answer is the new position from the start of the file.
            off_t position = ::lseek(fd, static_cast<off_t>(*offset), whence);
            if (position < 0)
                return Error("Failed to seek in the file: " + system_reason(errno));
            return OrderedJson(static_cast<std::int64_t>(position));
        });
    }
    if (command == "fstat" || command == "ftruncate") {
        auto file = handle();
        if (!file)
            return file.error();
        // Read for both commands, so a len of the wrong type fails fstat too, although only
        // ftruncate uses the value.
        auto length = args.optional_integer("len");
        if (!length)
            return length.error();
        bool truncate = command == "ftruncate";
        return (*file)->with_fd([&](int fd) -> Result<OrderedJson> {
            if (truncate) {
                if (::ftruncate(fd, std::max<std::int64_t>(0, length->value_or(0))) != 0)
                    return Error("Failed to truncate the file: " + system_reason(errno));
                return OrderedJson(nullptr);
            }
            struct stat info {};
            if (::fstat(fd, &info) != 0)
                return Error("Failed to stat the file: " + system_reason(errno));
            // The descriptor refers to an opened file, never to a link.
            return stat_json(info, false);
        });
    }
    return not_supported(call.key);
}

} // namespace lumendesk
