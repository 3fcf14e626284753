#include "facilities/fs_facility.h"

#include "common/atomic_file.h"
#include "common/paths.h"
#include "facilities/base64.h"
#include "facilities/facility_args.h"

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

Error failure(std::string_view verb, std::string_view path, const std::error_code& ec)
{
    return Error("Failed to " + std::string(verb) + " " + std::string(path) + ": " + ec.message());
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

OrderedJson stat_json(const struct stat& info, bool is_symlink)
{
    OrderedJson out = OrderedJson::object();
    out["isFile"] = S_ISREG(info.st_mode);
    out["isDirectory"] = S_ISDIR(info.st_mode);
    out["isSymlink"] = is_symlink;
    out["size"] = static_cast<std::int64_t>(info.st_size);
    out["mtime"] = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return out;
}

Result<std::string> read_whole(const fs::path& path, std::string_view shown)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return failure("read", shown, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return failure("read", shown, errno);
    if (S_ISDIR(info.st_mode))
        return failure("read", shown, EISDIR);
    if (static_cast<std::uint64_t>(info.st_size) > FsFacility::MAX_WHOLE_FILE)
        return Error("Failed to read " + std::string(shown) + ": the file is larger than "
            + std::to_string(FsFacility::MAX_WHOLE_FILE >> 20) + " MiB; read it in parts through a handle");
    std::string bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failure("read", shown, errno);
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() > FsFacility::MAX_WHOLE_FILE)
            return Error("Failed to read " + std::string(shown) + ": the file grew beyond the size limit while it was read");
    }
    return bytes;
}

VoidResult write_all(int fd, std::string_view bytes, std::string_view shown)
{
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

VoidResult write_whole(const fs::path& path, std::string_view bytes, bool append, bool create, std::string_view shown)
{
    struct stat info {};
    bool exists = ::stat(path.c_str(), &info) == 0;
    if (!exists && !create)
        return failure("write", shown, ENOENT);
    if (append) {
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0644));
        if (!fd)
            return failure("write", shown, errno);
        return write_all(fd.get(), bytes, shown);
    }
    if (exists && S_ISDIR(info.st_mode))
        return failure("write", shown, EISDIR);
    mode_t mode = exists ? (info.st_mode & 07777) : 0644;
    if (auto written = write_file_atomic(path, bytes, mode); !written)
        return Error("Failed to write " + std::string(shown) + ": " + written.error().message());
    return {};
}

// An open file of the page.
class FileHandle final : public Resource {
public:
    explicit FileHandle(FileDescriptor fd) : m_fd(std::move(fd)) {}

    void close() override
    {
        std::lock_guard lock(m_mutex);
        m_fd.reset();
    }

    template <typename Body>
    Result<OrderedJson> with_fd(Body body)
    {
        std::lock_guard lock(m_mutex);
        if (!m_fd)
            return Error("the file handle is closed");
        return body(m_fd.get());
    }

private:
    std::mutex m_mutex;
    FileDescriptor m_fd;
};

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
    for (auto* flag : { &read, &write, &append, &truncate, &create, &create_new }) {
        if (!*flag)
            return flag->error();
    }
    options.write = *write;
    options.append = *append;
    options.truncate = *truncate;
    options.create = *create;
    options.create_new = *create_new;
    options.read = *read || !(options.write || options.append);
    return options;
}

} // namespace

FsFacility::FsFacility(WorkQueue& workers, ResourceTable& resources)
    : m_workers(workers)
    , m_resources(resources)
{
}

void FsFacility::call(FacilityCall call, Reply reply)
{
    m_workers.post([this, call = std::move(call), reply] { reply(run(call)); });
}

Result<OrderedJson> FsFacility::run(const FacilityCall& call)
{
    static const ScopeSet NOTHING;
    FsScope scope(call.global_scope ? *call.global_scope : NOTHING, PathVariables::current());
    FacilityArgs args(call.args, call.key);
    const std::string& command = call.command;

    // A checked path argument: the text as the page gave it and the real path.
    struct Checked {
        std::string shown;
        fs::path real;
    };
    auto checked = [&](const char* name, FinalComponent final = FinalComponent::Follow) -> Result<Checked> {
        auto text = args.text(name);
        if (!text)
            return text.error();
        auto real = scope.check(*text, final);
        if (!real)
            return real.error();
        return Checked { std::move(*text), std::move(*real) };
    };
    auto handle = [&]() -> Result<std::shared_ptr<FileHandle>> {
        auto rid = args.integer("rid");
        if (!rid)
            return rid.error();
        auto file = *rid > 0 && *rid <= UINT32_MAX ? m_resources.find_as<FileHandle>(static_cast<std::uint32_t>(*rid)) : nullptr;
        if (!file)
            return Error("no open file with rid " + std::to_string(*rid));
        return file;
    };

    if (command == "exists") {
        auto path = checked("path");
        if (!path)
            return path.error();
        struct stat info {};
        return OrderedJson(::stat(path->real.c_str(), &info) == 0);
    }
    if (command == "stat" || command == "lstat") {
        bool link = command == "lstat";
        auto path = checked("path", link ? FinalComponent::NoFollow : FinalComponent::Follow);
        if (!path)
            return path.error();
        struct stat info {};
        if ((link ? ::lstat(path->real.c_str(), &info) : ::stat(path->real.c_str(), &info)) != 0)
            return failure("stat", path->shown, errno);
        return stat_json(info, link && S_ISLNK(info.st_mode));
    }
    if (command == "read_dir") {
        auto path = checked("path");
        if (!path)
            return path.error();
        std::error_code ec;
        std::vector<std::pair<std::string, fs::file_type>> entries;
        for (fs::directory_iterator it(path->real, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            entries.emplace_back(path_text(it->path().filename()), it->symlink_status(type_ec).type());
        }
        if (ec)
            return failure("read folder", path->shown, ec);
        std::sort(entries.begin(), entries.end());
        OrderedJson list = OrderedJson::array();
        for (const auto& [name, type] : entries) {
            OrderedJson entry = OrderedJson::object();
            entry["name"] = name;
            entry["isDirectory"] = type == fs::file_type::directory;
            entry["isFile"] = type == fs::file_type::regular;
            entry["isSymlink"] = type == fs::file_type::symlink;
            list.push_back(std::move(entry));
        }
        return list;
    }
    if (command == "read_text_file" || command == "read_file") {
        auto path = checked("path");
        if (!path)
            return path.error();
        auto bytes = read_whole(path->real, path->shown);
        if (!bytes)
            return bytes.error();
        if (command == "read_file")
            return OrderedJson(base64_encode(*bytes));
        return OrderedJson(lossy_utf8(*bytes));
    }
    if (command == "write_text_file" || command == "write_file") {
        auto path = checked("path");
        if (!path)
            return path.error();
        auto append = args.flag("append", false);
        auto create = args.flag("create", true);
        if (!append)
            return append.error();
        if (!create)
            return create.error();
        std::string bytes;
        if (command == "write_text_file") {
            auto contents = args.text("contents");
            if (!contents)
                return contents.error();
            bytes = std::move(*contents);
        } else {
            auto data = args.text("data");
            if (!data)
                return data.error();
            auto decoded = base64_decode(*data);
            if (!decoded)
                return args.invalid("data", "Base64 text");
            bytes = std::move(*decoded);
        }
        if (auto written = write_whole(path->real, bytes, *append, *create, path->shown); !written)
            return written.error();
        return OrderedJson(nullptr);
    }
    if (command == "mkdir") {
        auto path = checked("path");
        if (!path)
            return path.error();
        auto recursive = args.flag("recursive", false);
        if (!recursive)
            return recursive.error();
        if (*recursive) {
            std::error_code ec;
            fs::create_directories(path->real, ec);
            if (ec)
                return failure("create folder", path->shown, ec);
            return OrderedJson(nullptr);
        }
        if (::mkdir(path->real.c_str(), 0777) != 0)
            return failure("create folder", path->shown, errno);
        return OrderedJson(nullptr);
    }
    if (command == "remove") {
        auto path = checked("path", FinalComponent::NoFollow);
        if (!path)
            return path.error();
        auto recursive = args.flag("recursive", false);
        if (!recursive)
            return recursive.error();
        // The scope admits the home and temporary folders themselves; deleting
        // one of those whole is never what a page means to do.
        if (scope.is_variable_root(path->real))
            return FsScope::forbidden(path->shown);
        struct stat info {};
        if (::lstat(path->real.c_str(), &info) != 0)
            return failure("remove", path->shown, errno);
        if (S_ISDIR(info.st_mode)) {
            if (*recursive) {
                std::error_code ec;
                fs::remove_all(path->real, ec);
                if (ec)
                    return failure("remove", path->shown, ec);
                return OrderedJson(nullptr);
            }
            if (::rmdir(path->real.c_str()) != 0)
                return failure("remove", path->shown, errno);
            return OrderedJson(nullptr);
        }
        if (::unlink(path->real.c_str()) != 0)
            return failure("remove", path->shown, errno);
        return OrderedJson(nullptr);
    }
    if (command == "copy_file") {
        auto from = checked("fromPath");
        if (!from)
            return from.error();
        auto to = checked("toPath");
        if (!to)
            return to.error();
        std::error_code ec;
        fs::copy_file(from->real, to->real, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return Error("Failed to copy " + from->shown + " to " + to->shown + ": " + ec.message());
        return OrderedJson(nullptr);
    }
    if (command == "rename") {
        auto from = checked("oldPath", FinalComponent::NoFollow);
        if (!from)
            return from.error();
        auto to = checked("newPath", FinalComponent::NoFollow);
        if (!to)
            return to.error();
        if (scope.is_variable_root(from->real))
            return FsScope::forbidden(from->shown);
        if (::rename(from->real.c_str(), to->real.c_str()) != 0)
            return Error("Failed to rename " + from->shown + " to " + to->shown + ": " + system_reason(errno));
        return OrderedJson(nullptr);
    }
    if (command == "truncate") {
        auto path = checked("path");
        if (!path)
            return path.error();
        auto length = args.optional_integer("len");
        if (!length)
            return length.error();
        if (::truncate(path->real.c_str(), std::max<std::int64_t>(0, length->value_or(0))) != 0)
            return failure("truncate", path->shown, errno);
        return OrderedJson(nullptr);
    }
    if (command == "open" || command == "create") {
        auto path = checked("path");
        if (!path)
            return path.error();
        OpenOptions options;
        if (command == "create") {
            options = { false, true, false, true, true, false };
        } else {
            auto given = open_options(args);
            if (!given)
                return given.error();
            options = *given;
        }
        int flags = O_CLOEXEC | O_NOFOLLOW;
        bool writes = options.write || options.append;
        flags |= options.read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
        if (options.append)
            flags |= O_APPEND;
        if (options.truncate)
            flags |= O_TRUNC;
        if (options.create)
            flags |= O_CREAT;
        if (options.create_new)
            flags |= O_CREAT | O_EXCL;
        FileDescriptor fd(::open(path->real.c_str(), flags, 0644));
        if (!fd)
            return failure("open", path->shown, errno);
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
        size_t wanted = static_cast<size_t>(std::min(*length, MAX_READ_CHUNK));
        return (*file)->with_fd([&](int fd) -> Result<OrderedJson> {
            std::string bytes(wanted, '\0');
            size_t got = 0;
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
        int whence = whence_name == "start" ? SEEK_SET : whence_name == "current" ? SEEK_CUR : whence_name == "end" ? SEEK_END : -1;
        if (whence < 0)
            return args.invalid("whence", "\"start\", \"current\" or \"end\"");
        return (*file)->with_fd([&](int fd) -> Result<OrderedJson> {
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
            return stat_json(info, false);
        });
    }
    return not_supported(call.key);
}

} // namespace lumendesk
