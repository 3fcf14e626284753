/*
 * Computes with paths as plain text and looks up the user's folders. The text functions do not
 * touch the disk, so symlinks are not considered and "a/link/.." simply becomes "a". Joining and
 * resolving first glue their parts into one text and then leave the cleaning of dots and slashes
 * to normalize_path_text(). The command handler reads the arguments that each group of commands
 * needs, and asks the system for the current folder only for "resolve".
 */
#include "facilities/path_facility.h"

#include "common/paths.h"
#include "facilities/facility_args.h"

#include <filesystem>

namespace lumendesk {

namespace {

std::string_view strip_trailing_slashes(std::string_view path)
{
    // Stops at one character, so "//" becomes "/" and a root is not emptied.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

Result<std::string> user_directory(std::string_view name)
{
    std::optional<fs::path> folder;
    if (name == "home") {
        folder = home_dir();
    } else if (name == "temp") {
        folder = temp_dir();
    } else if (name == "download") {
        folder = downloads_dir();
    } else if (name == "desktop") {
        folder = desktop_dir();
    } else if (name == "document") {
        folder = documents_dir();
    } else if (name == "config" || name == "data") {
        // The answer is the parent of the folder the helper names, so the page has to join the
        // application's own part itself.
        auto application = name == "config" ? config_dir() : app_data_dir();
        if (application)
            folder = application->parent_path();
    } else if (name == "resource") {
        auto executable = executable_dir();
        if (!executable)
            return Error("Failed to get resource directory: " + executable.error().message());
        folder = *executable;
    } else {
        return Error("unknown directory " + std::string(name)
            + ": expected home, temp, download, desktop, document, config, data or resource");
    }
    if (!folder)
        return Error("Unable to determine home directory");
    return path_text(*folder);
}

} // namespace

// Keeps a stack of parts: ".." takes the last one off, or is kept when a relative path has nothing
// to take off. "a/../../b/" pushes "a", drops it, keeps the second "..", adds "b" and gives
// "../b/".
std::string normalize_path_text(std::string_view path)
{
    if (path.empty())
        return ".";
    bool absolute = path.front() == '/';
    bool trailing = path.back() == '/';
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == "..") {
            // A kept ".." cannot be cancelled by another, so "../.." stays as it is; at an
            // absolute root ".." is dropped, so "/../a" gives "/a".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.push_back('/');
        out.append(parts[i]);
    }
    if (out.empty())
        return ".";
    if (trailing && out.back() != '/')
        out.push_back('/');
    return out;
}

std::string join_path_texts(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty())
            continue;
        if (!joined.empty())
            joined.push_back('/');
        joined.append(part);
    }
    return normalize_path_text(joined);
}

// Works from the last part backwards until one is absolute, since that one makes everything before
// it irrelevant: {"/x", "/b", "c"} gives "c", then "/b/c", and "/x" is not looked at.
std::string resolve_path_texts(const std::vector<std::string>& parts, std::string_view current_folder)
{
    std::string resolved;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (part->empty())
            continue;
        resolved = resolved.empty() ? *part : *part + "/" + resolved;
        if (part->front() == '/')
            break;
    }
    // No part was absolute, so the current folder goes in front; with nothing but empty parts it
    // is the whole result.
    if (resolved.empty() || resolved.front() != '/')
        resolved = std::string(current_folder) + (resolved.empty() ? "" : "/" + resolved);
    std::string normal = normalize_path_text(resolved);
    return std::string(strip_trailing_slashes(normal));
}

std::string dirname_text(std::string_view path)
{
    if (path.empty())
        return ".";
    std::string_view trimmed = strip_trailing_slashes(path);
    size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    // With the only slash at the start, one character is kept, so "/a" gives "/"; stripping again
    // turns the "a/" of "a//b" into "a".
    std::string_view folder = strip_trailing_slashes(trimmed.substr(0, slash == 0 ? 1 : slash));
    return std::string(folder);
}

std::string basename_text(std::string_view path, std::string_view extension)
{
    std::string_view trimmed = strip_trailing_slashes(path);
    if (trimmed == "/")
        return "";
    size_t slash = trimmed.rfind('/');
    std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    // The name must be longer than the extension, so ".txt" with the extension ".txt" stays whole.
    if (!extension.empty() && name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension)
        name.remove_suffix(extension.size());
    return std::string(name);
}

std::string extname_text(std::string_view path)
{
    std::string name = basename_text(path);
    size_t dot = name.rfind('.');
    // A dot in first place marks a hidden file, not an extension: ".profile" gives "", "a.tar.gz"
    // gives ".gz".
    if (dot == std::string::npos || dot == 0)
        return "";
    return name.substr(dot);
}

void PathFacility::call(FacilityCall call, Reply reply)
{
    FacilityArgs args(call.args, call.key);
    const std::string& command = call.command;
    if (command == "resolve_directory") {
        auto directory = args.text("directory");
        if (!directory)
            return reply(directory.error());
        auto folder = user_directory(*directory);
        if (!folder)
            return reply(folder.error());
        return reply.ok(*folder);
    }
    if (command == "join" || command == "resolve") {
        auto parts = args.texts("paths");
        if (!parts)
            return reply(parts.error());
        if (command == "join")
            return reply.ok(join_path_texts(*parts));
        std::error_code ec;
        auto current = fs::current_path(ec);
        // A current folder that cannot be read, for example a deleted one, is replaced by "/" so
        // the result stays absolute.
        return reply.ok(resolve_path_texts(*parts, ec ? "/" : current.native()));
    }
    auto path = args.text("path");
    if (!path)
        return reply(path.error());
    if (command == "normalize")
        return reply.ok(normalize_path_text(*path));
    if (command == "dirname")
        return reply.ok(dirname_text(*path));
    if (command == "extname")
        return reply.ok(extname_text(*path));
    if (command == "is_absolute")
        return reply.ok(!path->empty() && path->front() == '/');
    if (command == "basename") {
        auto extension = args.optional_text("ext");
        if (!extension)
            return reply(extension.error());
        return reply.ok(basename_text(*path, extension->value_or("")));
    }
    reply(not_supported(call.key));
}

} // namespace lumendesk
