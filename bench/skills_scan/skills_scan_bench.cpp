// Scans the skills folders below the given home folder once (every folder's
// SKILL.md read and its front matter parsed and checked) and prints
// "<folders> <invalid> <duplicates>".
#include "skills_registry/skill_scan.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace lumendesk;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HOME\n", argv[0]);
        return 2;
    }
    auto scan = scan_skill_directories(skill_paths(argv[1]));
    if (!scan) {
        std::fprintf(stderr, "%s\n", scan.error().message().c_str());
        return 1;
    }
    std::printf("%zu %zu %zu\n", scan->skill_dirs.size(), scan->invalid_dirs.size(), scan->duplicate_dirs.size());
    return 0;
}
