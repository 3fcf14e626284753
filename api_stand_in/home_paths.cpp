/*
 * Turns path texts from requests into checked paths and finds programs on PATH. resolve_user_path
 * expands, resolves and then compares the result with the root through is_within, in that order,
 * since a check made before ".." parts and links are resolved would judge a different path.
 * find_program works on its own and reports a missing program as an empty optional.
 */
#include "home_paths.h"

#include "common/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lumendesk::api {

// Compares whole path elements, not characters, so "/srv/ab" is not within "/srv/a": the last
// elements "ab" and "a" differ.
bool is_within(const fs::path& path, const fs::path& root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty())
            continue; // a trailing separator of the root
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

Result<fs::path> resolve_user_path(std::string_view text, const fs::path& root, ExpandHome expand)
{
    if (text.empty())
        return Error("Path is required");
    std::string raw(text);
    fs::path candidate;
    if (expand == ExpandHome::Yes && (raw == "~" || raw.starts_with("~/"))) {
        auto home = home_dir();
        if (!home)
            return Error("Cannot determine the home folder");
        // "~" leaves an empty rest and "~/notes" leaves "notes". For "~//etc" the rest is "/etc",
        // which replaces the home folder when joined, so the root check below has to reject it.
        candidate = *home / raw.substr(raw.size() > 1 ? 2 : 1);
    } else {
        candidate = fs::path(raw);
    }
    if (!candidate.is_absolute())
        return Error("Path must be absolute: " + raw);
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(candidate, ec);
    if (ec)
        resolved = candidate.lexically_normal();
    // The root is resolved like the path; if it were reached through a link, the resolved path
    // would otherwise never match it.
    fs::path canonical_root = fs::weakly_canonical(root, ec);
    if (ec)
        canonical_root = root.lexically_normal();
    if (!is_within(resolved, canonical_root))
        return Error("Path is outside the home folder: " + raw);
    return resolved;
}

std::optional<fs::path> find_program(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    auto executable = [](const fs::path& path) {
        std::error_code ec;
        // Folders can pass the X_OK test too, hence the check for a regular file.
        return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
    };
    fs::path direct(name);
    if (direct.is_absolute())
        return executable(direct) ? std::optional<fs::path>(direct) : std::nullopt;
    if (name.find('/') != std::string_view::npos)
        return std::nullopt;
    const char* path_variable = std::getenv("PATH");
    std::string search = path_variable ? path_variable : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b" the starts are 0 and 3; then start is 6, past the size of 5, and the loop ends.
    while (start <= search.size()) {
        size_t colon = search.find(':', start);
        if (colon == std::string::npos)
            colon = search.size();
        std::string folder = search.substr(start, colon - start);
        if (!folder.empty()) {
            fs::path candidate = fs::path(folder) / name;
            if (executable(candidate))
                return candidate;
        }
        start = colon + 1;
    }
    return std::nullopt;
}

} // namespace lumendesk::api
