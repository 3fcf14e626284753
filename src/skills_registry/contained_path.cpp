#include "skills_registry/contained_path.h"

#include <string>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// Without a trailing separator, which would count as one more (empty)
// component when paths are compared.
fs::path normal_folder(const fs::path& folder)
{
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// True when `path` names `root` or something below it.
bool lies_within(const fs::path& path, const fs::path& root)
{
    fs::path rest = path.lexically_normal().lexically_relative(normal_folder(root));
    if (rest.empty())
        return false;
    return *rest.begin() != "..";
}

} // namespace

Result<fs::path> contained_path(const fs::path& root, const fs::path& base, std::string_view relative)
{
    fs::path declared { std::string(relative) };
    if (declared.has_root_name() || declared.has_root_directory())
        return Error("the path is not relative");
    fs::path joined = base / declared;
    if (!lies_within(joined, root))
        return Error("the path leads outside the skill folder");

    // Links are judged by where they really lead. A root that cannot be
    // resolved does not exist, so nothing below it can be read either.
    std::error_code ec;
    fs::path real_root = fs::canonical(root, ec);
    if (ec)
        return joined;
    fs::path real_path = fs::weakly_canonical(joined, ec);
    if (ec || !lies_within(real_path, real_root))
        return Error("the path leads outside the skill folder through a link");
    return joined;
}

} // namespace lumendesk
