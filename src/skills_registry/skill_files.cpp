#include "skills_registry/skill_files.h"

#include "common/paths.h"
#include "common/strict_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumendesk {

namespace fs = std::filesystem;

bool exists_following_links(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<std::string> read_file_bytes(const fs::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error(std::strerror(errno));
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int saved = errno;
            ::close(fd);
            return Error(std::strerror(saved));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

Result<std::string> read_utf8_file(const fs::path& file)
{
    auto text = read_file_bytes(file);
    if (text && !is_valid_utf8(*text))
        return Error("file is not valid UTF-8");
    return text;
}

Result<Json> read_json_file(const fs::path& file)
{
    auto text = read_utf8_file(file);
    if (!text)
        return Error("Failed to read " + path_text(file) + ": " + text.error().message());
    auto value = strict_json::parse_value(*text);
    if (!value)
        return Error("Failed to parse " + path_text(file) + ": " + value.error().message());
    return std::move(value).value();
}

namespace {

std::error_code copy_tree(const fs::path& source, const fs::path& destination, const SkippedLinkHandler* skipped_link)
{
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec)
        return ec;
    fs::directory_iterator it(source, ec);
    if (ec)
        return ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return ec;
        fs::file_status status = it->symlink_status(ec);
        if (ec)
            return ec;
        if (skipped_link && fs::is_symlink(status)) {
            (*skipped_link)(it->path());
            continue;
        }
        fs::path target = destination / it->path().filename();
        if (fs::is_directory(status)) {
            if (auto failed = copy_tree(it->path(), target, skipped_link))
                return failed;
            continue;
        }
        fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return ec;
    }
    return ec;
}

} // namespace

std::error_code copy_dir_recursive(const fs::path& source, const fs::path& destination)
{
    return copy_tree(source, destination, nullptr);
}

std::error_code copy_dir_recursive_without_links(const fs::path& source, const fs::path& destination,
                                                 const SkippedLinkHandler& skipped_link)
{
    return copy_tree(source, destination, &skipped_link);
}

} // namespace lumendesk
